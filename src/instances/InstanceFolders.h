// The instances of the headless tool that systemd runs as veltrask@NAME, one per game server: instance NAME
// works in its state folder ROOT/NAME (where its stats files land) and keeps its settings store and
// deployment.ini in ROOT/NAME/Veltrask, ROOT being /var/lib/veltrask. Making one writes both files for its
// game server, owned by the user the units run as, with a status address of its own on 127.0.0.1; listing
// them shows each state folder and status address. No Qt: plain files, and one socket to see whether a port
// is free.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

// Where the units keep their instances.
constexpr std::string_view kInstancesRoot = "/var/lib/veltrask";
// The folder of an instance's settings store and deployment.ini, in its state folder.
constexpr std::string_view kInstanceConfigFolder = "Veltrask";
// The user the units run as.
constexpr std::string_view kInstanceUser = "veltrask";
// The status ports are taken from here upwards, the first free one for each new instance.
constexpr std::uint16_t kFirstStatusPort = 9142;
constexpr int kStatusPortsTried = 1000;
// The reference web service on this machine, the site of a new instance.
constexpr std::string_view kDefaultSite = "http://127.0.0.1:8142";

// What is wrong with an instance name, or nothing: 1 to 64 letters, digits, "-", "_" and ".", starting with
// a letter or a digit, so that the name is the same in the unit's name and in its folder's.
std::optional<std::string> CheckInstanceName(std::string_view name);

// One instance folder of ROOT as listed.
struct InstanceEntry {
    std::string name;
    std::filesystem::path stateFolder;
    // [status] listen of its deployment.ini; empty when it names none.
    std::string statusAddress;
    // False when its configuration folder could not be read (an unprivileged user listing root's
    // instances): statusAddress is then unknown.
    bool readable = true;
};
// The instances under root (its folders with a valid instance name), by name; none when root is missing.
std::vector<InstanceEntry> ListInstances(const std::filesystem::path& root);

// The port of an "ADDR:PORT" status address, or nothing.
std::optional<std::uint16_t> PortOfAddress(std::string_view address);

// The first port from kFirstStatusPort upwards that no listed instance names and that isFree finds free.
std::optional<std::uint16_t> PickStatusPort(const std::vector<InstanceEntry>& existing,
                                            const std::function<bool(std::uint16_t)>& isFree);
// True when a listening socket can be bound to 127.0.0.1:port now.
bool LoopbackPortFree(std::uint16_t port);

struct NewInstance {
    std::string name;
    std::string server;  // UTF-8, as typed
    std::string port;
    std::string rcon;  // UTF-8, as typed
    std::string site = std::string(kDefaultSite);
    std::uint16_t statusPort = kFirstStatusPort;
};

// Who owns the files of a new instance: a user of the system, or (nothing) the caller.
struct InstanceOwner {
    uid_t uid;
    gid_t gid;
};

// What is wrong with the name, the game server's address, its RCON port or the site, or nothing.
std::optional<std::string> CheckNewInstance(const NewInstance& instance);
// What is wrong with an RCON password, or nothing: it is not empty, and holds no control character and only
// characters of Windows-1252 (the settings store's texts).
std::optional<std::string> CheckPassword(std::string_view rcon);

// Makes instance.name under root: its state folder and configuration folder (0700), a settings store with
// the game server, its RCON password and an automatic connection at start-up (0600), and deployment.ini
// with the site and the status address (0600); then gives them to owner, when one is given. root is
// made when it is missing. An instance folder that is there already is left alone: the result is then an
// error, as for any other failure (after which nothing of the new instance is left). Returns the error
// text, or nothing.
std::optional<std::string> MakeInstance(const std::filesystem::path& root, const NewInstance& instance,
                                        const std::optional<InstanceOwner>& owner);

}  // namespace vk
