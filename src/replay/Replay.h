// The replay of a captured session: the tool's own controller, with the captured game server behind its
// RCON port (ReplayServer) on a virtual clock, and every other port a quiet stand-in: no network, no
// windows, no files written (the settings and language files are only read; a round's statistics are
// collected but neither written, uploaded nor announced). The journal's lines go to the output; after
// them one summary line counts the warnings and kicks per category.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "journal/JournalFile.h"
#include "localisation/Language.h"
#include "replay/Capture.h"
#include "replay/ReplayServer.h"
#include "settings/SettingsStore.h"

namespace vk {

struct ReplayInput {
    std::vector<CaptureRecord> capture;
    SettingsStore& store;  // read only: the replay never saves
    std::filesystem::path languageFolder;
    ProfileFile* deployment = nullptr;  // the deployment file, read only; none: the defaults
    // How long the game server keeps a player the replay kicked in its lists (see ReplayServer).
    std::int64_t kickDelayMs = ReplayServer::kDefaultKickDelayMs;
};

struct ReplayResult {
    std::string summary;  // "summary: ..."
    int warnings = 0;
    int kicks = 0;
    std::int64_t virtualMs = 0;  // how much captured time was played
};

// Plays the capture; the journal's lines go to out. Throws Failure, saying why, when the replay cannot do
// its job: before playing, for a capture that holds no session, a settings store that is missing or does
// not load, a language file that cannot be read, or an output that cannot be written; after playing, when
// the tool never connected to the captured server or the output lost a line.
ReplayResult RunReplay(const ReplayInput& input, JournalOutput& out);

}  // namespace vk
