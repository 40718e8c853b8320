// The deployment settings (the web service's address and the FTP account of the stats upload) and the
// three request addresses of the web service, built in one place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk {

class ProfileFile;

struct Deployment {
    std::string serviceSite = "http://127.0.0.1:8142";
    std::string statsFtpHost;
    std::string statsFtpUser;
    std::string statsFtpPassword;
    // [status] listen: the address of the health and metrics endpoint ("ADDR:PORT"); empty: none. Read at
    // start-up only.
    std::string statusListen;
    bool operator==(const Deployment&) const = default;
};

// Reads section [service] key site, section [ftp] keys host, user, password and section [status] key
// listen; absent values keep their defaults. A trailing "/" of the site is dropped.
Deployment ReadDeployment(ProfileFile& file);

// The entries that differ between two readings of the file, as "[section] key" (never a value).
std::vector<std::string> DifferingEntries(const Deployment& from, const Deployment& to);

// ServiceSite + "/ping.php?ip=" + server + "&port=" + port, values as they stand.
std::string PingAddress(std::string_view site, std::string_view server, std::string_view port);
// ServiceSite + "/stats.php?svr=" + digest.
std::string StatsAddress(std::string_view site, std::string_view serverDigest);
// ServiceSite + "/pub.html".
std::string AdvertAddress(std::string_view site);

}  // namespace vk
