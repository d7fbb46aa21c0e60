// A line of one megabyte of Han without a blank keys in well under the
// time limit CTest gives this test alone: a long word is folded in slices
// and only as far as a key reads, where ICU on the whole word takes half a
// minute.
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.hpp"

namespace {

TEST(LongWords, AMegabyteWordOfHanKeysAsItsFirstSlicesDo) {
    std::string han;
    for (int i = 0; i < 350'000; ++i) han += "\xe5\xbc\xa0";  // 张, about 1 MB in all
    testing_support::TempDir directory;
    directory.write("han.lst", han + "\nZhang\n");
    testing_support::ProgramCall call;
    call.arguments = {"-k", "han.lst"};
    const testing_support::ProgramRun run = testing_support::run_program(QUORBEL_GROUP_BINARY, call, directory.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // 张 folds to "zhang": the key of "ZhangZhang..." as far as a key reads.
    const std::size_t tab = run.out.find('\t');
    ASSERT_NE(tab, std::string::npos);
    EXPECT_EQ(run.out.substr(0, tab), "SHNKSHNKSHNKSHNKSHNK");
    EXPECT_TRUE(run.out.ends_with("\nSHNK\tZhang\n"));
}

}  // namespace
