// The deployment settings (the web service's address and the FTP account of the stats upload) and the
// three request addresses of the web service, built in one place.
#pragma once

#include <string>
#include <string_view>

namespace vk {

class ProfileFile;

struct Deployment {
    std::string serviceSite = "http://127.0.0.1:8142";
    std::string statsFtpHost;
    std::string statsFtpUser;
    std::string statsFtpPassword;
};

// Reads section [service] key site and section [ftp] keys host, user, password; absent values keep
// their defaults. A trailing "/" of the site is dropped.
Deployment ReadDeployment(ProfileFile& file);

// ServiceSite + "/ping.php?ip=" + server + "&port=" + port, values as they stand.
std::string PingAddress(std::string_view site, std::string_view server, std::string_view port);
// ServiceSite + "/stats.php?svr=" + digest.
std::string StatsAddress(std::string_view site, std::string_view serverDigest);
// ServiceSite + "/pub.html".
std::string AdvertAddress(std::string_view site);

}  // namespace vk
