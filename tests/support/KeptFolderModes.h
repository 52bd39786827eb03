#pragma once

#include "mailstore/MaildirStoreOptions.h"

#include <gtest/gtest.h>
#include <string>

namespace kx::test {

// A suite run twice: with the folders a store moves between kept as a store keeps them (the
// kernel's notices taken, places found once trusted), and trusting nothing (no notices, one
// folder kept, every place looked at). What a store does must not depend on what it trusts.
class KeptFolderModes : public ::testing::TestWithParam<bool>
{
public:
    // The options of a store of the mode under test.
    static mail::MaildirStoreOptions storeOptions()
    {
        mail::MaildirStoreOptions options;
        if (!GetParam())
            options.keptFolders = mail::keptFoldersTrustingNothing();
        return options;
    }

    static std::string modeName(const ::testing::TestParamInfo<bool>& info)
    {
        return info.param ? "Trusting" : "TrustingNothing";
    }
};

} // namespace kx::test

// Runs the suite of a fixture derived from KeptFolderModes in both modes.
#define KX_IN_BOTH_KEPT_FOLDER_MODES(Suite)                                                                  \
    INSTANTIATE_TEST_SUITE_P(KeptFolders, Suite, ::testing::Bool(), ::kx::test::KeptFolderModes::modeName)
