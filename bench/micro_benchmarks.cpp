// Micro-benchmarks of the hot paths: the key builder, the normaliser with and
// without a large dictionary, list-file reads, key-line writes and coltrim's
// block loop.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "coltrim/coltrim.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/text_stream.hpp"
#include "quorbel/common.hpp"
#include "quorbel/key_line.hpp"
#include "quorbel/line_key.hpp"
#include "quorbel/metaphone.hpp"
#include "quorbel/normaliser.hpp"
#include "quorbel/rule_dictionary.hpp"

namespace {

// Ten lines shared by the benchmarks, mixing name orders, titles, hyphens, apostrophes and a
// company. The vector is static, so it is built on the first call and the returned reference stays
// valid.
const std::vector<std::string>& sample_lines() {
    static const std::vector<std::string> lines = {
        "John Smith", "Smyth, Jon", "Mrs. Catherine O'Brien-Smith", "Dr. Kathryn McDonald Jr.",
        "Jean-Pierre van den Berg", "WRIGHT, Bob A.", "Giulia Romano-Delgado", "Thomas Schwarz",
        "Ahmed Gentile #49170", "The Moretti Company"};
    return lines;
}

// The process id in the name keeps two bench processes apart; the same name used again in one
// process overwrites the file. Removing it is left to the caller.
std::filesystem::path scratch_file(const std::string& name, const std::string& bytes) {
    const auto path = std::filesystem::temp_directory_path() / ("quorbel-bench-" + std::to_string(::getpid()) + "-" + name);
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before a caller opens the path.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Fills the three word sections with 1,500 lines each and [sub] with 790, a little under the 1,597
// and 798 entries that the dictionary fuzz test accepts as the most a table holds.
std::string large_dictionary() {
    std::string text = "[prefix]\n";
    const char* syllables[] = {"ba", "be", "bra", "ca", "cha", "da", "fe", "ga", "ha", "jo", "ka", "la", "ma",
                               "mc", "na", "pa", "ra", "sa", "sch", "sta", "ta", "va", "wa"};
    std::vector<std::string> pool;
    // Gives 23 * 8 * 7 = 1,288 words, the last part varying fastest: ba, bae, bai and so on, then
    // ban as the eighth.
    for (const char* a : syllables)
        for (const char* b : {"", "n", "r", "s", "l", "t", "ck", "m"})
            for (const char* c : {"", "e", "i", "o", "u", "y", "ai"}) pool.push_back(std::string(a) + b + c);
    // 1,500 entries outrun the 1,288 words, so the number counts the rounds and tells a word's
    // second use from its first: entry 0 is ba0, entry 1,288 is ba1.
    for (std::size_t i = 0; i < 1'500; ++i) text += pool[i % pool.size()] + std::to_string(i / pool.size()) + "\n";
    text += "[suffix]\n";
    for (std::size_t i = 0; i < 1'500; ++i) text += pool[i % pool.size()] + "son" + std::to_string(i / pool.size()) + "\n";
    text += "[remove]\n";
    for (std::size_t i = 0; i < 1'500; ++i) text += pool[i % pool.size()] + pool[(i * 7) % pool.size()] + "\n";
    text += "[sub]\n";
    // 790 is below the pool's size, so the left sides do not wrap round, while the right sides
    // repeat after 50 words: entry 51 is bamix51=bae.
    for (std::size_t i = 0; i < 790; ++i) text += pool[i % pool.size()] + "x" + std::to_string(i) + "=" + pool[i % 50] + "\n";
    return text;
}

void BM_metaphone_key(benchmark::State& state) {
    std::vector<std::string> phrases;
    for (const auto& line : sample_lines()) {
        std::string phrase;
        // Filtering is done before the timed loop, so only the key builder is measured. Blanks,
        // commas, full stops and digits go: "Smyth, Jon" becomes SMYTHJON.
        for (const char c : line)
            if (quorbel::is_letter(c) || c == '-' || c == '\'') phrase += quorbel::to_upper(c);
        phrases.push_back(phrase);
    }
    quorbel::KeyBuffer key{};
    std::size_t i = 0;
    for (auto _ : state) {
        // DoNotOptimize counts the result as used, so the compiler cannot drop the call.
        benchmark::DoNotOptimize(quorbel::metaphone_key(phrases[i++ % phrases.size()], key, quorbel::KEY_WIDTH));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_metaphone_key);

// Runs body(line, rules) once an iteration over the sample lines, with the
// dictionary loaded.
template <class Body>
void over_sample_lines(benchmark::State& state, const std::string& dictionary, Body body) {
    static quorbel::RuleSet rules;
    quorbel::LineBuffer scratch{};
    platform::Failure failure;
    // load_rules takes a path, so the text goes through a real file. Writing, loading and removing
    // it all come before the loop and stay out of the time.
    const auto path = scratch_file("QUORBEL.DIC", dictionary);
    quorbel::load_rules(rules, path.c_str(), scratch, failure);
    std::filesystem::remove(path);
    std::size_t i = 0;
    for (auto _ : state) body(sample_lines()[i++ % sample_lines().size()], rules);
    // The iteration count is read after the loop; one line is one item.
    state.SetItemsProcessed(state.iterations());
    // The library may call a benchmark several times while it settles the iteration count, and
    // rules is static, so each call frees what it loaded.
    quorbel::free_rules(rules);
}

void normalise(benchmark::State& state, const std::string& dictionary, bool reorder) {
    // The word table and the phrase buffer are made once and reused for every line, which keeps
    // their set-up out of the time.
    quorbel::WordTable words = quorbel::WordTable::allocate(quorbel::WORD_SLOTS);
    quorbel::LineBuffer phrase{};
    over_sample_lines(state, dictionary, [&](std::string_view line, const quorbel::RuleSet& rules) {
        benchmark::DoNotOptimize(quorbel::normalise_phrase(line, phrase, words, rules, reorder));
    });
}

// A line's key, as a key run builds it, with the memo.
void key_text_and_key(benchmark::State& state, const std::string& dictionary, bool reorder) {
    static quorbel::KeyScratch scratch;
    scratch.words = quorbel::WordTable::allocate(quorbel::WORD_SLOTS);
    over_sample_lines(state, dictionary, [&](std::string_view line, const quorbel::RuleSet& rules) {
        benchmark::DoNotOptimize(quorbel::line_key(line, rules, reorder, false, scratch));
    });
    // scratch is static and outlives this call, and the next call allocates a new table, so this
    // one is given back here.
    scratch.words.release();
}
// An empty dictionary still goes through load_rules and leaves a rule set without entries. The
// large one is built as an argument, before the timed loop starts.
void BM_key_no_rules(benchmark::State& state) { key_text_and_key(state, "", false); }
void BM_key_no_rules_reorder(benchmark::State& state) { key_text_and_key(state, "", true); }
void BM_key_large_rules(benchmark::State& state) { key_text_and_key(state, large_dictionary(), false); }
void BM_key_large_rules_reorder(benchmark::State& state) { key_text_and_key(state, large_dictionary(), true); }
BENCHMARK(BM_key_no_rules);
BENCHMARK(BM_key_no_rules_reorder);
BENCHMARK(BM_key_large_rules);
BENCHMARK(BM_key_large_rules_reorder);

void BM_normalise_phrase_no_rules(benchmark::State& state) { normalise(state, "", false); }
void BM_normalise_phrase_no_rules_reorder(benchmark::State& state) { normalise(state, "", true); }
void BM_normalise_phrase_large_rules(benchmark::State& state) { normalise(state, large_dictionary(), false); }
BENCHMARK(BM_normalise_phrase_no_rules);
BENCHMARK(BM_normalise_phrase_no_rules_reorder);
BENCHMARK(BM_normalise_phrase_large_rules);

// The size is tested only between rounds of ten lines, so the list ends a little past 16 MiB. The
// length before each line picks its line end: at 0, 12, 24 and 54 bytes it is CR LF, at 80 it is
// LF, so both kinds are mixed.
std::string large_list() {
    std::string list;
    while (list.size() < 16 * 1024 * 1024)
        for (const auto& line : sample_lines()) list += line + (list.size() % 3 == 0 ? "\r\n" : "\n");
    return list;
}

void BM_list_file_read(benchmark::State& state) {
    const std::string list = large_list();
    const auto path = scratch_file("list", list);
    static platform::TextReader reader;
    std::array<char, 128> piece{};
    for (auto _ : state) {
        // Opened anew in each iteration so that every pass reads from the first byte; the opening
        // is therefore part of the time.
        platform::FileHandle file = platform::open_for_reading(path.c_str()).file;
        reader.attach(file.fd());
        std::size_t pieces = 0;
        while (!reader.next_piece(std::span{piece}.first(127)).empty()) ++pieces;
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_list_file_read)->Unit(benchmark::kMillisecond);

void BM_key_line_write(benchmark::State& state) {
    static platform::TextWriter writer;
    // /dev/null accepts and discards the bytes, so no disk speed enters the result.
    platform::FileHandle null{::open("/dev/null", O_WRONLY)};
    writer.attach(null.fd(), false);
    std::size_t i = 0;
    for (auto _ : state) quorbel::write_key_line(writer, "JNSM0", sample_lines()[i++ % sample_lines().size()]);
    // The writer is static and outlives the descriptor, so what it still holds must go out before
    // null is closed.
    writer.flush();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_key_line_write);

void BM_coltrim_block_loop(benchmark::State& state) {
    std::string keyed;
    while (keyed.size() < 16 * 1024 * 1024)
        for (const auto& line : sample_lines()) keyed += "JNSM0               =" + line + "\r\n";
    const auto path = scratch_file("keyed", keyed);
    static platform::TextReader reader;
    static platform::TextWriter writer;
    platform::FileHandle null{::open("/dev/null", O_WRONLY)};
    for (auto _ : state) {
        platform::FileHandle file = platform::open_for_reading(path.c_str()).file;
        reader.attach(file.fd());
        writer.attach(null.fd(), false);
        // 21 is the key column's 20 characters and the equals sign, so each output line is the
        // sample line alone.
        coltrim::trim_stream(reader, writer, 21);
        writer.flush();
    }
    // Counts the bytes read, key columns included, not the fewer bytes written.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * keyed.size()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_coltrim_block_loop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
