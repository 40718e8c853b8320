/*
 * Matches a request's method and path against the route rows; the first row that fits both wins.
 * Find splits the path and each row's pattern with PathSegments, compares them segment by segment,
 * and gathers the methods of rows where just the path fits, so a miss tells an unknown path (allow
 * empty) from a wrong method.
 */
#include "console/RouteTable.h"

namespace vk {

std::optional<std::vector<std::string>> PathSegments(std::string_view path) {
    std::vector<std::string> out;
    while (!path.empty()) {
        if (path.front() == '/') {
            path.remove_prefix(1);
            continue;
        }
        // Splitting comes before decoding, so an encoded slash stays inside its segment: "/a%2Fb"
        // gives the one segment a/b.
        const std::size_t slash = path.find('/');
        auto decoded = http::PercentDecode(path.substr(0, slash));
        if (!decoded) return std::nullopt;
        out.push_back(std::move(*decoded));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash);
    }
    return out;
}

RouteTable::Found RouteTable::Find(std::string_view method, std::string_view path) const {
    Found found;
    const auto segments = PathSegments(path);
    if (!segments) return found;
    // Checked after decoding, so "%2e%2e" is caught too.
    for (const auto& s : *segments)
        if (s == "." || s == "..") return found;
    for (const Route& route : routes_) {
        const auto pattern = PathSegments(route.pattern);
        if (!pattern || pattern->size() != segments->size()) continue;
        std::map<std::string, std::string> params;
        bool same = true;
        for (std::size_t i = 0; i < pattern->size() && same; ++i) {
            const std::string& p = (*pattern)[i];
            if (p.size() > 2 && p.front() == '{' && p.back() == '}') {
                params[p.substr(1, p.size() - 2)] = (*segments)[i];
            } else {
                same = p == (*segments)[i];
            }
        }
        if (!same) continue;
        if (route.method == method) {
            // Points into routes_, so it must not outlive the table.
            found.route = &route;
            found.params = std::move(params);
            return found;
        }
        if (found.allow.find(route.method) == std::string::npos)
            found.allow += (found.allow.empty() ? "" : ", ") + route.method;
    }
    return found;
}

}  // namespace vk
