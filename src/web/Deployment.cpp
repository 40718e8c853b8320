/*
 * Reads the deployment settings from the profile file, names the entries in which two readings
 * differ, and builds the request addresses of the web service. The address functions only join
 * strings: they count on ReadDeployment having cut the site's trailing slashes, and on values that
 * need no URL encoding.
 */
#include "web/Deployment.h"

#include <string>

#include "localisation/Language.h"

namespace vk {

Deployment ReadDeployment(ProfileFile& file) {
    Deployment d;
    d.serviceSite = file.ReadString("service", "site", d.serviceSite);
    // Cuts every trailing slash: "site//" becomes "site", so the paths added later start with
    // exactly one. The empty test comes first because back() needs a character.
    while (!d.serviceSite.empty() && d.serviceSite.back() == '/')
        d.serviceSite.pop_back();
    d.statsFtpHost = file.ReadString("ftp", "host", "");
    d.statsFtpUser = file.ReadString("ftp", "user", "");
    d.statsFtpPassword = file.ReadString("ftp", "password", "");
    d.statusListen = file.ReadString("status", "listen", "");
    return d;
}

std::vector<std::string> DifferingEntries(const Deployment& from, const Deployment& to) {
    std::vector<std::string> entries;
    const auto compare = [&](const std::string& a, const std::string& b, const char* entry) {
        if (a != b) entries.emplace_back(entry);
    };
    // A field added to Deployment needs its own line here, or its change goes unnamed.
    compare(from.serviceSite, to.serviceSite, "[service] site");
    compare(from.statsFtpHost, to.statsFtpHost, "[ftp] host");
    compare(from.statsFtpUser, to.statsFtpUser, "[ftp] user");
    compare(from.statsFtpPassword, to.statsFtpPassword, "[ftp] password");
    compare(from.statusListen, to.statusListen, "[status] listen");
    return entries;
}

std::string PingAddress(std::string_view site, std::string_view server, std::string_view port) {
    std::string url(site);
    url.append("/ping.php?ip=").append(server).append("&port=").append(port);
    return url;
}

std::string StatsAddress(std::string_view site, std::string_view serverDigest) {
    std::string url(site);
    url.append("/stats.php?svr=").append(serverDigest);
    return url;
}

std::string AdvertAddress(std::string_view site) {
    return std::string(site) + "/pub.html";
}

}  // namespace vk
