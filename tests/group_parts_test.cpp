// Parts of quorbel-group whose shortcuts must give what the plain way gives:
// keys built by worker threads.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "group/key_builder.hpp"
#include "group/key_workers.hpp"

namespace {

using Keyed = std::tuple<std::string, std::string, std::uint64_t>;  // key, line, number

// Lines enough for several batches and a part of one, some of them not ASCII
// so that every worker folds with ICU.
std::vector<std::string> mixed_lines() {
    const std::vector<std::string> names = {"Smith John", "Smyth Jon", "José García", "Иванов Пётр", "Ελένη",
                                            "O'Brien-Smith", "", "12345", "Mc Donald", "MacDonald Anne"};
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < 21'000; ++i) lines.push_back(names[i % names.size()] + " " + std::to_string(i % 97));
    return lines;
}

std::vector<Keyed> keyed_by_workers(group::KeyBuilder& keys, unsigned workers, const std::vector<std::string>& lines,
                                    const std::vector<std::string>& texts) {
    std::vector<Keyed> keyed;
    const auto take = [&](std::string_view key, std::string_view line, std::uint64_t number) {
        keyed.emplace_back(std::string(key), std::string(line), number);
    };
    group::KeyWorkers pool(keys, workers);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view text = texts.empty() ? std::string_view{lines[i]} : std::string_view{texts[i]};
        pool.add(text, lines[i], i + 1, take);
    }
    pool.finish(take);
    return keyed;
}

TEST(KeyWorkers, GiveEveryKeyOneThreadGivesInTheOrderGiven) {
    group::GroupOptions options;
    options.dictionary = std::string(SOURCE_DIR) + "/examples/QUORBEL.DIC";
    for (const bool reorder : {false, true}) {
        options.reorder = reorder;
        group::KeyBuilder keys(options);
        platform::Failure failure;
        ASSERT_TRUE(keys.load(failure));
        const std::vector<std::string> lines = mixed_lines();
        // The key text is the line itself, or (as for chosen fields) a text of its own.
        std::vector<std::string> texts;
        for (const std::string& line : lines) texts.push_back("Mr " + line);
        for (const bool own_texts : {false, true}) {
            const std::vector<std::string>& key_texts = own_texts ? texts : lines;
            std::vector<Keyed> expected;
            auto scratch = keys.make_scratch();
            for (std::size_t i = 0; i < lines.size(); ++i) {
                expected.emplace_back(std::string(keys.key_of_text(key_texts[i], *scratch)), lines[i], i + 1);
            }
            for (const unsigned workers : {0u, 1u, 3u}) {
                SCOPED_TRACE("reorder " + std::to_string(reorder) + ", own texts " + std::to_string(own_texts) +
                             ", workers " + std::to_string(workers));
                const std::vector<Keyed> keyed = keyed_by_workers(keys, workers, lines, own_texts ? texts : std::vector<std::string>{});
                ASSERT_EQ(keyed.size(), expected.size());
                for (std::size_t i = 0; i < keyed.size(); ++i) ASSERT_EQ(keyed[i], expected[i]) << "line " << i + 1;
            }
        }
    }
}

}  // namespace
