// The settings store's two operations over the build's registry: the
// registry file on Linux, the real registry under Wine.
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <optional>

#include "cli/process_settings.h"
#include "tests/support/settings_seed.h"

namespace {

// Every test starts and ends without the filter's key.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveSettingsKey(); }
    void TearDown() override { RemoveSettingsKey(); }
};

void ExpectSettings(const FilterSettings& actual, DWORD enable, LONG level) {
    EXPECT_EQ(actual.enable, enable);
    EXPECT_EQ(actual.level, level);
}

TEST_F(SettingsStoreTest, MissingKeyReadsAsOffAtLevelNineAndIsNeverCreated) {
    ExpectSettings(ReadSettings(), 0, 9);
    EXPECT_FALSE(ReadSettings().keyFound);
    EXPECT_EQ(WriteSettings(1, 5), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(SettingsKeyExists());
}

// The reader gives what is stored, unchanged, and whether it is there; a
// missing value reads as its preset. Making sense of odd values is the
// packer's and the dialog's task.
TEST_F(SettingsStoreTest, ReadersGiveTheStoredValues) {
    struct Case {
        const char* what;
        std::optional<DWORD> enable;
        std::optional<DWORD> level;
        DWORD expectedEnable;
        LONG expectedLevel;
    };
    const Case cases[] = {
        {"no values: off, level 9", std::nullopt, std::nullopt, 0, 9},
        {"LEVEL absent, ENABLE 1: level 9", 1, std::nullopt, 1, 9},
        {"ENABLE absent: off", std::nullopt, 4, 0, 4},
        {"LEVEL 0 from another tool", 1, 0, 1, 0},
        {"LEVEL 12, which zlib refuses", 1, 12, 1, 12},
        {"ENABLE 5: on", 5, 9, 5, 9},
        {"LEVEL 0xFFFFFFFF: zlib's default, -1", 1, 0xFFFFFFFFu, 1, -1},
        {"ENABLE 0 with a level", 0, 3, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveSettingsKey();
        SeedSettings(c.enable, c.level);
        const FilterSettings read = ReadSettings();
        ExpectSettings(read, c.expectedEnable, c.expectedLevel);
        EXPECT_TRUE(read.keyFound);
        EXPECT_EQ(read.enableFound, c.enable.has_value());
        EXPECT_EQ(read.levelFound, c.level.has_value());
    }
}

TEST_F(SettingsStoreTest, WriteStoresBothValuesInTheExistingKey) {
    SeedSettings(std::nullopt, std::nullopt);
    EXPECT_EQ(WriteSettings(1, 3), ERROR_SUCCESS);
    DWORD enable = 0;
    DWORD level = 0;
    ASSERT_TRUE(ReadSeededValue(WIDE("ENABLE"), &enable));
    ASSERT_TRUE(ReadSeededValue(WIDE("LEVEL"), &level));
    EXPECT_EQ(enable, 1u);
    EXPECT_EQ(level, 3u);

    EXPECT_EQ(WriteSettings(0, 9), ERROR_SUCCESS);
    ExpectSettings(ReadSettings(), 0, 9);
}

// Nothing is cached: every read sees the registry as it is at that moment.
TEST_F(SettingsStoreTest, EachReadSeesTheLatestChange) {
    SeedSettings(1, 5);
    ExpectSettings(ReadSettings(), 1, 5);
    SeedSettings(1, 2);
    ExpectSettings(ReadSettings(), 1, 2);
    RemoveSettingsKey();
    ExpectSettings(ReadSettings(), 0, 9);
}

TEST_F(SettingsStoreTest, InstallFileSwitchesCompressionOnAtLevelNine) {
    ImportInstallFile();
    ExpectSettings(ReadSettings(), 1, 9);
}

// Settings a process holds for itself: its reads give them, with or without
// a key in the store, which is neither read nor changed meanwhile; after
// them the store's own values are read again.
TEST_F(SettingsStoreTest, ProcessSettingsHideTheStoreFromThisProcessOnly) {
    for (bool keyStored : {true, false}) {
        SCOPED_TRACE(keyStored ? "a key in the store" : "no key in the store");
        RemoveSettingsKey();
        if (keyStored) {
            SeedSettings(0, 3);
        }
        {
            ProcessSettings held(1, 7);
            ASSERT_EQ(held.Error(), ERROR_SUCCESS);
            const FilterSettings read = ReadSettings();
            ExpectSettings(read, 1, 7);
            EXPECT_TRUE(read.keyFound && read.enableFound && read.levelFound);
            WriteSettings(0, 1);  // refused, or kept in the process's own store: the store stays
        }
        EXPECT_EQ(SettingsKeyExists(), keyStored);
        if (keyStored) {
            DWORD level = 0;
            ASSERT_TRUE(ReadSeededValue(WIDE("LEVEL"), &level));
            EXPECT_EQ(level, 3u);
            ExpectSettings(ReadSettings(), 0, 3);
        } else {
            EXPECT_FALSE(ReadSettings().keyFound);
        }
    }
}

}  // namespace
