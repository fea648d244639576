/*
 * Feeds temporary names to the staleness check with a fixed owner, own process ID and liveness
 * test, so no real process affects the table. A second test checks the shape of the real owner
 * string, which the names in the table imitate.
 */
#include "App/Files/StaleTemporaries.h"

#include <gtest/gtest.h>

#include <string>

namespace Tessellix::Files {
namespace {

TEST(StaleTemporaries, OnlyTheTemporariesOfEndedProcessesOfThisHostAreStale) {
    // The owner has a dash of its own, so cutting a name at its first dash would not find the
    // process ID.
    const std::string owner = "photos-1.lan_4026531836";
    // Process 999 counts as ended, since only 100 and 4242 are alive here.
    const auto alive = [](pid_t pid) { return pid == 100 || pid == 4242; };
    const struct {
        std::string name;
        bool stale;
    } cases[] = {
        {".a.png.tmp-photos-1.lan_4026531836-999-0", true},         // gone
        {".a.tmp-b.png.tmp-photos-1.lan_4026531836-999-12", true},  // ".tmp-" in the name too
        {".a.png.tmp-photos-1.lan_4026531836-100-0", false},        // alive
        {".a.png.tmp-photos-1.lan_4026531836-4242-3", false},       // this process
        {".a.png.tmp-photos-2.lan_4026531836-999-0", false},        // another host (NFS)
        {".a.png.tmp-photos-1.lan_4026532000-999-0", false},        // another PID namespace
        {".a.png.tmp-999-0", false},                                // no owner: cannot be told
        {"a.png.tmp-photos-1.lan_4026531836-999-0", false},         // not hidden: not ours
        {".a.png.tmp-photos-1.lan_4026531836-x-0", false},
        {".a.png.tmp-photos-1.lan_4026531836-999-", false},
        {".a.png.tmp-photos-1.lan_4026531836-0-0", false},
        {".a.png.tmp-photos-1.lan_4026531836-99999999999-0", false},
        {".tmp-photos-1.lan_4026531836-999-0", false},
        {".a.png", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsStaleTemporary(c.name, owner, 4242, alive), c.stale) << c.name;
    }
}

TEST(StaleTemporaries, ThisProcesssOwnerIsOneWordOfThisHost) {
    const std::string& owner = TemporaryOwner();
    EXPECT_FALSE(owner.empty());
    // The owner becomes part of a file name, where a slash would split the path.
    EXPECT_EQ(owner.find_first_of("/ \n"), std::string::npos) << owner;
    EXPECT_NE(owner.find('_'), std::string::npos) << owner;
}

}  // namespace
}  // namespace Tessellix::Files
