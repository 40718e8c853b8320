// The journal's records told as sentences in the console's policy-page words (the Discord webhook's lines),
// and those words the same as the pages' own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "observe/RecordWords.h"

namespace vk {
namespace {

using Json = nlohmann::ordered_json;

// Each case pairs one journal line with the exact sentence expected from it. Together they fix how
// missing members shape the text: without a profile the parenthesis after the name disappears, as
// for Kestrel, and a step with its total adds "warning 3 of 3". An event without a sentence of its
// own, such as something_new, still gives its name followed by the record's name and text.
TEST(RecordWords, EachRecordIsASentenceInThePolicyPagesWords) {
    const struct {
        const char* record;
        const char* sentence;
    } cases[] = {
        {R"({"event":"warn","player":"7","name":"Tanker","profile":"81","category":"tank","vehicle":"us_tank","mode":"gpm_cq","map":"suez_canal"})",
         "Tanker (profile 81) warned for Tanks (us_tank) in Conquest on suez_canal"},
        {R"({"event":"kick","player":"0","name":"Kestrel","category":"commandant","mode":"gpm_ti","map":"minsk","step":3,"of":3})",
         "Kestrel kicked for Commander post in Titan on minsk, warning 3 of 3"},
        {R"({"event":"would_warn","name":"Sabre","category":"transporteur","vehicle":"eu_apc","mode":"gpm_sl","map":"m"})",
         "Sabre would have been warned for APCs (eu_apc) in Assault Lines on m (rehearsal)"},
        {R"({"event":"exempt","name":"Adm","category":"Meca","vehicle":"x","mode":"gpm_nv","map":"m"})",
         "Adm spared as exempt: Battle walkers (x) in gpm_nv on m"},
        {R"({"event":"manual_kick","by":"ada","player":"3","name":"Walker","text":"bye now","shortened":true})",
         "ada kicked Walker: \u201cbye now\u201d (shortened)"},
        {R"({"event":"manual_message","by":"mo","text":"Round ends"})",
         "mo sent a message to everyone: \u201cRound ends\u201d"},
        {R"({"event":"settings_changed","by":"ada","members":["tank","t_tank"]})",
         "ada changed the policy (tank, t_tank)"},
        {R"({"event":"console_login","by":"ada","address":"127.0.0.1"})",
         "ada logged in to the console from 127.0.0.1"},
        {R"({"event":"connection_lost","text":"Socket error 10054"})",
         "the connection to the game server was lost: Socket error 10054"},
        {R"({"event":"connect","by":"ada"})", "ada asked to connect to the game server"},
        {R"({"event":"something_new","name":"X","text":"what"})", "something_new X what"},
    };
    // The raw record is printed on a failure, since all cases share this one expectation.
    for (const auto& c : cases)
        EXPECT_EQ(RecordSentence(Json::parse(c.record)), c.sentence) << c.record;
}

// The console's pages name the categories and modes in their own script: the same names, the same codes.
TEST(RecordWords, ThePagesUseTheSameNames) {
    // The script is read from the source tree, so the test needs that tree in place when it runs,
    // not only when it is built.
    std::ifstream in(std::filesystem::path(VELTRASK_SOURCE_DIR) / "src/console/web/console.js");
    const std::string script{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that could not be opened reads as an empty string; stopping here keeps that from
    // showing up as a mismatch for every label.
    ASSERT_FALSE(script.empty());
    for (const auto& [base, label] : CategoryLabels()) {
        // The search is literal, quotes and spacing included: for tank it looks for ["tank",
        // "Tanks"]. Reformatting that table in the script therefore fails the test even when the
        // names still agree.
        const std::string entry = "[\"" + std::string(base) + "\", \"" + std::string(label) + "\"]";
        EXPECT_NE(script.find(entry), std::string::npos) << entry;
    }
    for (const auto& [code, label] : ModeLabels()) {
        const std::string entry = "code: \"" + std::string(code) + "\", name: \"" + std::string(label) + "\"";
        EXPECT_NE(script.find(entry), std::string::npos) << entry;
    }
    EXPECT_EQ(CategoryLabel("tank"), "Tanks");
    EXPECT_EQ(ModeLabel("gpm_cq"), "Conquest");
    // A code without a label comes back unchanged, which is why the exempt record above reads "in
    // gpm_nv".
    EXPECT_EQ(ModeLabel("gpm_zz"), "gpm_zz");
}

}  // namespace
}  // namespace vk
