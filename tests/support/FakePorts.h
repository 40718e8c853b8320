// The outside ports of the whole tool, every one faked, on a virtual clock: the part a rig of the tool,
// the console's backend or the windows holds before the tool itself.
#pragma once

#include "controller/Controller.h"
#include "support/Fakes.h"
#include "support/VirtualClock.h"

namespace vk::test {

struct FakePorts {
    explicit FakePorts(MemoryProfile deployment = {}) : deploymentFile(std::move(deployment)) {}

    // The controller's services on these fakes.
    ServicePorts Services() {
        return {.timers = clock,
                .rcon = rcon,
                .availabilityWeb = web,
                .store = store,
                .profile = profile,
                .files = files,
                .launcher = launcher,
                .statsWeb = statsWeb,
                .remoteServer = remoteServer,
                .deployment = deploymentFile};
    }

    // The game server's side of a connection the tool has asked for: accepted, greeting and seed, the
    // login accepted and the admin name set, a second after each step.
    void AcceptLogIn() {
        rcon.Accept();
        rcon.Receive("### Battlefield 2142 ModManager Rcon v8.5.\n");
        rcon.Receive("### Digest seed: abcdefghijklmnop\n");
        rcon.Receive("\n");
        clock.Advance(1000);
        rcon.Receive("Authentication successful, rcon ready.\n\x04");
        rcon.Receive("Admin name set to Veltrask\n\x04");
        clock.Advance(1000);
    }

    VirtualClock clock;
    FakeRcon rcon;
    FakeWeb web;
    MemoryStore store;
    MemoryProfile profile;
    MemoryFiles files;
    FakeLauncher launcher;
    FakeWeb statsWeb;
    FakeRemoteServer remoteServer;
    MemoryProfile deploymentFile;
    FixedWallClock wallClock;
};

}  // namespace vk::test
