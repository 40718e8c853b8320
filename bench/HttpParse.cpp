// The HTTP parser's cost over pipelined chunks of 1, 2, 4 and 8 MB of small requests, fed whole and in
// 16 KiB pieces (as the socket adapter reads): linear parsing shows the same time per megabyte at every
// size. Asserts nothing.
// Usage: bench_http_parse [repetitions, default 5]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/Http.h"

namespace {

std::string Pipelined(std::size_t bytes) {
    const std::string one = "GET /favicon.svg HTTP/1.1\r\nHost: 127.0.0.1:8143\r\nAccept: */*\r\n\r\n";
    std::string out;
    out.reserve(bytes + one.size());
    while (out.size() < bytes)
        out += one;
    return out;
}

// Seconds to take every request of chunk, fed in pieces of the given size; the count of requests taken.
double Parse(const std::string& chunk, std::size_t piece, long& taken) {
    const auto start = std::chrono::steady_clock::now();
    vk::http::RequestParser parser;
    vk::http::Request r;
    taken = 0;
    for (std::size_t at = 0; at < chunk.size(); at += piece) {
        parser.Feed(std::string_view(chunk).substr(at, piece));
        while (parser.Next(r) == vk::http::RequestParser::Result::Complete)
            ++taken;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    for (const std::size_t mb : {1, 2, 4, 8}) {
        const std::string chunk = Pipelined(mb * 1024 * 1024);
        for (const std::size_t piece : {chunk.size(), std::size_t{16384}}) {
            double best = 1e9;
            long taken = 0;
            for (int i = 0; i < repetitions; ++i)
                best = std::min(best, Parse(chunk, piece, taken));
            std::printf(
                "%zu MB pipelined (%ld requests) fed %s: %.2f ms, %.2f ms per MB, %.0f ns per request\n", mb,
                taken, piece == chunk.size() ? "whole" : "in 16 KiB pieces", best * 1e3,
                best * 1e3 / static_cast<double>(mb), best * 1e9 / static_cast<double>(taken));
        }
    }
    return 0;
}
