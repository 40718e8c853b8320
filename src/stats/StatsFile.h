// The stats file of a round and the FTP script that uploads it: their names in the working directory and
// their bytes, built from the collected lines and the deployment's FTP account.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/Deployment.h"

namespace vk {

// The stats file is created as any program creates a file, with the user's umask applied (it holds the
// players' addresses and key hashes: the operator's umask decides who may read it); the script holds the
// FTP password and is the user's alone.
constexpr unsigned kStatsFileMode = 0666;
constexpr unsigned kFtpScriptMode = 0600;
constexpr std::string_view kFtpScriptName = "ftp.txt";

// "stats-" + the MD5 digest of the server name's bytes (32 lowercase hex digits) + ".txt".
std::string StatsFileName(std::string_view serverName);
// Every line in order, each followed by CR LF (the last one too); bytes as they stand.
std::string StatsFileBytes(const std::vector<std::string>& lines);
// The five script lines, each followed by CR LF: "open " + host, user, password, "put stats-*.txt",
// "quit". Throws Failure (naming the setting, never its value) when a value holds a line break or a zero
// byte, which would add lines of its own to the script.
std::string FtpScriptBytes(const Deployment& deployment);

}  // namespace vk
