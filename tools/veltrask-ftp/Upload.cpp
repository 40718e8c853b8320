// The libcurl side of veltrask-ftp.
#include "Upload.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace vk::ftp {
namespace {

// Called once the connection is ready and before the file's commands (and for every file): notes
// whether the control connection, the one that carried the password, runs over TLS.
int NoteTls(void* clientp, char*, char*, int, int) {
    auto* state = static_cast<std::pair<CURL*, bool>*>(clientp);
    curl_tlssessioninfo* info = nullptr;
    // libcurl gives the session pointer only while a transfer is active, so it is read in this
    // callback and stored for Send to pick up after the transfer.
    state->second = curl_easy_getinfo(state->first, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK &&
                    info != nullptr && info->internals != nullptr;
    // Any other value would make libcurl abort the transfer.
    return CURL_PREREQFUNC_OK;
}

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// Sets everything that stays the same for all files; Send adds only what belongs to one file.
// Because the handle is kept between calls, libcurl can reuse the logged-in connection for the
// next file.
FtpUploader::FtpUploader(const FtpScript& script, const Timeouts& timeouts, const std::string& caFile)
    : user_(script.user) {
    const bool ipv6 = script.host.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + script.host + "]" : script.host;
    baseUrl_ = "ftp://" + host + ":" + std::to_string(script.port) + "/";
    where_ = script.host + " port " + std::to_string(script.port);

    curl_ = curl_easy_init();
    if (curl_ == nullptr) throw std::runtime_error("libcurl cannot be set up");
    bool ok = true;
    // Once one option has failed, ok stays false, so a single check after the last option covers
    // them all.
    const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, detail_));
    set(curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "ftp"));
    // The account travels through options, never in the address, so it is in no URL, message or log.
    set(curl_easy_setopt(curl_, CURLOPT_USERNAME, script.user.c_str()));
    set(curl_easy_setopt(curl_, CURLOPT_PASSWORD, script.password.c_str()));
    // TLS when the server offers it (AUTH TLS, then PROT P for the data), plain FTP when it does not. A
    // server that offers TLS must show a certificate this machine trusts: the login then never goes in clear.
    set(curl_easy_setopt(curl_, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY)));
    set(curl_easy_setopt(curl_, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS)));
    set(curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L));
    // Clearing CAPATH as well means that only the certificates in the given file count, not those
    // of a default directory.
    if (!caFile.empty()) {
        set(curl_easy_setopt(curl_, CURLOPT_CAINFO, caFile.c_str()));
        set(curl_easy_setopt(curl_, CURLOPT_CAPATH, nullptr));
    }
    set(curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts.connect.count())));
    set(curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                         static_cast<long>(timeouts.response.count())));
    set(curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.lowSpeedTime.count())));
    set(curl_easy_setopt(curl_, CURLOPT_TIMEOUT, static_cast<long>(timeouts.total.count())));
    set(curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L));  // binary (TYPE I): the bytes arrive as they are
    if (!ok) {
        // The destructor does not run when a constructor throws, so the handle must be released
        // here.
        curl_easy_cleanup(curl_);
        throw std::runtime_error("libcurl lacks a needed option: " + std::string(detail_));
    }
}

// The members are destroyed only after this body, so the error buffer detail_ is still valid while
// libcurl shuts down.
FtpUploader::~FtpUploader() {
    curl_easy_cleanup(curl_);
}

// Sends one file under its own name. A failure that concerns this file alone sets tryOthers,
// telling the caller that the remaining files are still worth trying; failures such as a refused
// login leave it false. Only a failed name escape throws.
UploadOutcome FtpUploader::Send(const std::filesystem::path& file) {
    UploadOutcome outcome;
    const std::string name = file.filename().string();
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
    struct stat info {};
    // fstat asks the open file, not the path, so the size belongs to the very file being read even
    // if the name is replaced meanwhile.
    if (!in || ::fstat(::fileno(in.get()), &info) != 0) {
        outcome.tryOthers = true;
        outcome.message = "cannot read " + name;
        return outcome;
    }

    // Escaping keeps characters with a meaning in URLs as part of the name: "a b#.txt" becomes
    // "a%20b%23.txt". The result belongs to libcurl's allocator and must go back through
    // curl_free.
    std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(curl_, name.c_str(), static_cast<int>(name.size())), curl_free);
    if (!escaped) throw std::runtime_error("libcurl cannot escape a file name");
    const std::string url = baseUrl_ + escaped.get();
    std::pair<CURL*, bool> tlsState{curl_, false};
    // Explain appends this buffer, so text from an earlier file must not remain in it.
    detail_[0] = '\0';
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_READDATA, in.get());
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(info.st_size));
    curl_easy_setopt(curl_, CURLOPT_PREREQFUNCTION, NoteTls);
    curl_easy_setopt(curl_, CURLOPT_PREREQDATA, &tlsState);
    const CURLcode code = curl_easy_perform(curl_);
    // tlsState and the open file end with this call while the handle lives on, so the handle must
    // not keep pointers to them. The URL needs no such step, as libcurl copies it.
    curl_easy_setopt(curl_, CURLOPT_PREREQDATA, nullptr);
    curl_easy_setopt(curl_, CURLOPT_PREREQFUNCTION, nullptr);
    curl_easy_setopt(curl_, CURLOPT_READDATA, nullptr);

    curl_off_t uploaded = 0;
    curl_easy_getinfo(curl_, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    // Filled in before the result is checked, so a failed transfer also reports how many bytes
    // went out.
    outcome.bytes = uploaded > 0 ? static_cast<std::uint64_t>(uploaded) : 0;
    outcome.tls = tlsState.second;
    if (code != CURLE_OK) {
        outcome.message = Explain(code, detail_, name);
        // These codes concern one file: the server refused to store it, or it could not be read
        // here. Other codes would probably hit the next file as well.
        outcome.tryOthers = code == CURLE_UPLOAD_FAILED || code == CURLE_REMOTE_ACCESS_DENIED ||
                            code == CURLE_READ_ERROR || code == CURLE_REMOTE_FILE_EXISTS;
        return outcome;
    }
    // A transfer can succeed and still not match the size measured at the start. If 1000 bytes
    // were measured and 800 went out, the message ends in "(800 of 1000 bytes)" and the file does
    // not count as sent.
    if (uploaded != static_cast<curl_off_t>(info.st_size)) {
        outcome.tryOthers = true;
        outcome.message = name + " changed while it was sent (" + std::to_string(outcome.bytes) + " of " +
                          std::to_string(info.st_size) + " bytes)";
        return outcome;
    }
    outcome.sent = true;
    return outcome;
}

// Picks a sentence by result code, then adds libcurl's own detail in brackets.
std::string FtpUploader::Explain(CURLcode code, const char* detail, const std::string& name) const {
    std::string text;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            text = "cannot find the FTP server " + where_;
            break;
        case CURLE_COULDNT_CONNECT:
            text = "cannot connect to the FTP server " + where_;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            text = "the FTP server " + where_ + " did not answer in time";
            break;
        case CURLE_LOGIN_DENIED:
            text = "the FTP server " + where_ + " refused the login of " + user_ +
                   " (account name or password not accepted)";
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            text = "the FTP server " + where_ +
                   " offers TLS with a certificate that this machine does not trust; the login was not sent";
            break;
        case CURLE_SSL_CONNECT_ERROR:
            text = "the TLS handshake with the FTP server " + where_ + " failed; the login was not sent";
            break;
        case CURLE_UPLOAD_FAILED:
        case CURLE_REMOTE_ACCESS_DENIED:
            text = "the FTP server " + where_ + " refused to store " + name;
            break;
        case CURLE_READ_ERROR:
            text = "cannot read " + name;
            break;
        case CURLE_WEIRD_SERVER_REPLY:
            text = where_ + " does not answer as an FTP server";
            break;
        // Codes without wording of their own fall back to libcurl's general description.
        default:
            text = "sending " + name + " to " + where_ + " failed: " + curl_easy_strerror(code);
            break;
    }
    // The buffer stays empty when libcurl had nothing to add; the test then avoids a bare "()".
    if (detail != nullptr && detail[0] != '\0') text += " (" + std::string(detail) + ")";
    return text;
}

}  // namespace vk::ftp
