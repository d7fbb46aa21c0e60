// Match rules and linked lists, as the program writes them: one small list
// of customers whose groups need every part of the rules (a chain through
// two rules, namesakes a second term parts, terms without a value that must
// not match, digits written two ways, initials, other scripts), and two
// lists linked; every expectation in every format, byte for byte.
#include <gtest/gtest.h>

#include <sched.h>

#include <string>
#include <vector>

#include "support/e2e.hpp"
#include "support/test_names.hpp"

namespace {

// Has no state of its own: an EndToEndCase carries the arguments, the input, the files and the
// expected output. The suites Rules and Linking below both run through it, so a new case needs
// only an entry in one of them.
class RulesRun : public ::testing::TestWithParam<EndToEndCase> {};
TEST_P(RulesRun, WritesExactlyTheseBytes) { testing_support::check_case(QUORBEL_GROUP_BINARY, GetParam()); }

// 1-2 match under rule 1 and 1-3 under rule 2: one group of three. 4 is
// 1's namesake in another city; 5-6 share a telephone number written two
// ways and an initial, which 7 does not share; 8 and 9 have no value for
// some term of every rule; 10-11 are one name in two spellings.
const std::string CUSTOMERS =
    "id,first,last,email,city,phone\r\n"
    "1,John,Taylor,jt@mail.org,Boston,(617) 555-0101\r\n"
    "2,Jon,Tailor,,Boston,\r\n"
    "3,J.,Taylor, JT@Mail.org ,Chicago,\r\n"
    "4,John,Taylor,,Denver,\r\n"
    "5,Mary,Ng,,,617 555 0199\r\n"
    "6,Marie,Nguyen,,,617-555-0199\r\n"
    "7,Paul,Ng,,,(617) 555-0199\r\n"
    "8,,,,,\r\n"
    "9,,,,Boston,\r\n"
    "10,\xc3\x89mile,Zola,,Paris,\r\n"
    "11,Emile,Zol\xc3\xa0,,\"paris \",\r\n";

// Puts the options of a case between the three rules and the file name. The rules are numbered
// from 1 in the order they stand here, and those numbers appear in the expected outputs, as 1;2
// for the first customer in csv and [1,2] in json. Moving, adding or dropping a rule changes the
// expectations of all the cases built on this.
std::vector<std::string> with_rules(std::vector<std::string> more) {
    // The second rule is given as two arguments and the others as one with an equals sign, so both
    // spellings of the option are exercised. The city and email terms name no method.
    std::vector<std::string> arguments = {"--no-dictionary", "--csv", "--header", "--rule=first:sound,last:sound,city",
                                          "--rule", "email", "--rule=phone:digits,first:initial"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back("customers.csv");
    return arguments;
}

// Groups come largest first, and groups of one size in the order of their first records: the three
// around customer 1, then 5-6, then 10-11, and after them the single ones 4, 7, 8 and 9 where -a
// or -m 1 asks for them. Customer 3 joins through the email, which matches without regard to case
// or the blanks around it. Customer 4 matches nobody and has an empty matched_by, yet shows the
// key of its complete first rule. In json, line counts records, the header included: a record with
// a quoted line break still takes one number.
INSTANTIATE_TEST_SUITE_P(
    Rules, RulesRun,
    ::testing::Values(
        EndToEndCase{.name = "Csv", .arguments = with_rules({"-a"}), .files = {{"customers.csv", CUSTOMERS}},
                     .out = "group,group_size,group_key,matched_by,id,first,last,email,city,phone\n"
                            "1,3,JN|TLR|boston,1;2,1,John,Taylor,jt@mail.org,Boston,(617) 555-0101\n"
                            "1,3,JN|TLR|boston,1,2,Jon,Tailor,,Boston,\n"
                            "1,3,JN|TLR|boston,2,3,J.,Taylor, JT@Mail.org ,Chicago,\n"
                            "2,2,6175550199|M,3,5,Mary,Ng,,,617 555 0199\n"
                            "2,2,6175550199|M,3,6,Marie,Nguyen,,,617-555-0199\n"
                            "3,2,EML|SL|paris,1,10,\xc3\x89mile,Zola,,Paris,\n"
                            "3,2,EML|SL|paris,1,11,Emile,Zol\xc3\xa0,,\"paris \",\n"
                            "4,1,JN|TLR|denver,,4,John,Taylor,,Denver,\n"
                            "5,1,6175550199|P,,7,Paul,Ng,,,(617) 555-0199\n"
                            "6,1,,,8,,,,,\n"
                            "7,1,,,9,,,,Boston,\n"},
        EndToEndCase{.name = "Tsv", .arguments = with_rules({"--format=tsv"}), .files = {{"customers.csv", CUSTOMERS}},
                     .out = "group\tsize\tkey\tid,first,last,email,city,phone\n"
                            "1\t3\tJN|TLR|boston\t1,John,Taylor,jt@mail.org,Boston,(617) 555-0101\n"
                            "1\t3\tJN|TLR|boston\t2,Jon,Tailor,,Boston,\n"
                            "1\t3\tJN|TLR|boston\t3,J.,Taylor, JT@Mail.org ,Chicago,\n"
                            "2\t2\t6175550199|M\t5,Mary,Ng,,,617 555 0199\n"
                            "2\t2\t6175550199|M\t6,Marie,Nguyen,,,617-555-0199\n"
                            "3\t2\tEML|SL|paris\t10,\xc3\x89mile,Zola,,Paris,\n"
                            "3\t2\tEML|SL|paris\t11,Emile,Zol\xc3\xa0,,\"paris \",\n"},
        EndToEndCase{.name = "Json", .arguments = with_rules({"--format=json", "-m", "1"}),
                     .files = {{"customers.csv", CUSTOMERS}},
                     .out = "{\"group\":1,\"size\":3,\"key\":\"JN|TLR|boston\",\"members\":["
                            "{\"line\":2,\"text\":\"1,John,Taylor,jt@mail.org,Boston,(617) 555-0101\",\"rules\":[1,2]},"
                            "{\"line\":3,\"text\":\"2,Jon,Tailor,,Boston,\",\"rules\":[1]},"
                            "{\"line\":4,\"text\":\"3,J.,Taylor, JT@Mail.org ,Chicago,\",\"rules\":[2]}]}\n"
                            "{\"group\":2,\"size\":2,\"key\":\"6175550199|M\",\"members\":["
                            "{\"line\":6,\"text\":\"5,Mary,Ng,,,617 555 0199\",\"rules\":[3]},"
                            "{\"line\":7,\"text\":\"6,Marie,Nguyen,,,617-555-0199\",\"rules\":[3]}]}\n"
                            "{\"group\":3,\"size\":2,\"key\":\"EML|SL|paris\",\"members\":["
                            "{\"line\":11,\"text\":\"10,\xc3\x89mile,Zola,,Paris,\",\"rules\":[1]},"
                            "{\"line\":12,\"text\":\"11,Emile,Zol\xc3\xa0,,\\\"paris \\\",\",\"rules\":[1]}]}\n"
                            "{\"group\":4,\"size\":1,\"key\":\"JN|TLR|denver\",\"members\":["
                            "{\"line\":5,\"text\":\"4,John,Taylor,,Denver,\",\"rules\":[]}]}\n"
                            "{\"group\":5,\"size\":1,\"key\":\"6175550199|P\",\"members\":["
                            "{\"line\":8,\"text\":\"7,Paul,Ng,,,(617) 555-0199\",\"rules\":[]}]}\n"
                            "{\"group\":6,\"size\":1,\"key\":\"\",\"members\":[{\"line\":9,\"text\":\"8,,,,,\",\"rules\":[]}]}\n"
                            "{\"group\":7,\"size\":1,\"key\":\"\",\"members\":[{\"line\":10,\"text\":\"9,,,,Boston,\",\"rules\":[]}]}\n"},
        // Without folding, the accented spellings are other words.
        EndToEndCase{.name = "NoFoldKeepsAccentsApart", .arguments = with_rules({"--no-fold", "-m", "2", "--format=tsv"}),
                     .files = {{"customers.csv", CUSTOMERS}},
                     .out = "group\tsize\tkey\tid,first,last,email,city,phone\n"
                            "1\t3\tJN|TLR|boston\t1,John,Taylor,jt@mail.org,Boston,(617) 555-0101\n"
                            "1\t3\tJN|TLR|boston\t2,Jon,Tailor,,Boston,\n"
                            "1\t3\tJN|TLR|boston\t3,J.,Taylor, JT@Mail.org ,Chicago,\n"
                            "2\t2\t6175550199|M\t5,Mary,Ng,,,617 555 0199\n"
                            "2\t2\t6175550199|M\t6,Marie,Nguyen,,,617-555-0199\n"},
        // Field numbers name the fields of lines split at the delimiter;
        // a key shown in tsv has its backslash doubled.
        EndToEndCase{.name = "FieldNumbersOfLines", .arguments = {"--no-dictionary", "-t", ";", "--rule=2:exact", "-"},
                     .input = "1;A\\B\n2;a\\b \n3;\n4;\n",
                     .out = "1\t2\ta\\\\b\t1;A\\B\n1\t2\ta\\\\b\t2;a\\b \n"},
        // A record's values are worked out from its text as read: quoted
        // line breaks and doubled quotes, a lone CR, a quote left open to
        // the end of the input all give the values the first reading gave.
        EndToEndCase{.name = "QuotedValuesAreTheirValues", .arguments = {"--csv", "--rule", "2", "--format=json", "-"},
                     .input = "1,\"New\r\nYork\"\n2,new  york\n3,\"a\"\"b\"\n4,\"A\"\"B\"\n6,open quote\n7,x\ry\n8,x y\n"
                              "5,\"Open Quote\n",
                     .out = "{\"group\":1,\"size\":2,\"key\":\"new york\",\"members\":["
                            "{\"line\":1,\"text\":\"1,\\\"New\\u000d\\u000aYork\\\"\",\"rules\":[1]},"
                            "{\"line\":2,\"text\":\"2,new  york\",\"rules\":[1]}]}\n"
                            "{\"group\":2,\"size\":2,\"key\":\"a\\\"b\",\"members\":["
                            "{\"line\":3,\"text\":\"3,\\\"a\\\"\\\"b\\\"\",\"rules\":[1]},"
                            "{\"line\":4,\"text\":\"4,\\\"A\\\"\\\"B\\\"\",\"rules\":[1]}]}\n"
                            "{\"group\":3,\"size\":2,\"key\":\"open quote\",\"members\":["
                            "{\"line\":5,\"text\":\"6,open quote\",\"rules\":[1]},"
                            "{\"line\":8,\"text\":\"5,\\\"Open Quote\\u000a\",\"rules\":[1]}]}\n"
                            "{\"group\":4,\"size\":2,\"key\":\"x y\",\"members\":["
                            "{\"line\":6,\"text\":\"7,x\\u000dy\",\"rules\":[1]},"
                            "{\"line\":7,\"text\":\"8,x y\",\"rules\":[1]}]}\n"},
        EndToEndCase{.name = "AnAbbreviatedReorderIsStillReorder", .arguments = {"--r", "-k", "-"},
                     .input = "Smith John\n", .out = "JNSM0\tSmith John\n"}),
    testing_support::case_name);

// Two lists linked: only the groups with records of both are written, each
// record with its file and its line within that file, numbered among the
// groups written.
const std::string LIST_A = "id,name,city\n1,John Smith,Boston\n2,Jon Smyth,Boston\n3,Mary Jones,Paris\n4,Ann Lee,Rome\n";
// Chosen against the first list so that the two ways of matching differ. Mary and Marie Jones
// agree in sound and city, but the two Ann Lees live in Rome and Oslo. Matching on the name alone
// therefore links two pairs, and a rule that adds the city links one.
const std::string LIST_B = "id,name,city\n1,Marie Jones,Paris\n2,Ann Lee,Oslo\n";

INSTANTIATE_TEST_SUITE_P(
    Linking, RulesRun,
    ::testing::Values(
        EndToEndCase{.name = "KeysCsv", .arguments = {"--no-dictionary", "--csv", "--header", "--link", "-f", "name", "a.csv", "b.csv"},
                     .files = {{"a.csv", LIST_A}, {"b.csv", LIST_B}},
                     .out = "group,group_size,group_key,file,id,name,city\n"
                            "1,2,MRJN,a.csv,3,Mary Jones,Paris\n1,2,MRJN,b.csv,1,Marie Jones,Paris\n"
                            "2,2,ANL,a.csv,4,Ann Lee,Rome\n2,2,ANL,b.csv,2,Ann Lee,Oslo\n"},
        EndToEndCase{.name = "KeysTsv", .arguments = {"--no-dictionary", "--csv", "--header", "--link", "-f", "2", "--format=tsv", "a.csv", "b.csv"},
                     .files = {{"a.csv", LIST_A}, {"b.csv", LIST_B}},
                     .out = "group\tsize\tkey\tfile\tid,name,city\n"
                            "1\t2\tMRJN\ta.csv\t3,Mary Jones,Paris\n1\t2\tMRJN\tb.csv\t1,Marie Jones,Paris\n"
                            "2\t2\tANL\ta.csv\t4,Ann Lee,Rome\n2\t2\tANL\tb.csv\t2,Ann Lee,Oslo\n"},
        EndToEndCase{.name = "RulesJsonEvenWithAll",
                     .arguments = {"--no-dictionary", "--csv", "--header", "--link", "--rule=name:sound,city", "-a", "--format=json", "a.csv", "b.csv"},
                     .files = {{"a.csv", LIST_A}, {"b.csv", LIST_B}},
                     .out = "{\"group\":1,\"size\":2,\"key\":\"MRJN|paris\",\"members\":["
                            "{\"file\":\"a.csv\",\"line\":4,\"text\":\"3,Mary Jones,Paris\",\"rules\":[1]},"
                            "{\"file\":\"b.csv\",\"line\":2,\"text\":\"1,Marie Jones,Paris\",\"rules\":[1]}]}\n"},
        EndToEndCase{.name = "RulesCsv", .arguments = {"--no-dictionary", "--csv", "--header", "--link", "--rule=name:sound,city", "a.csv", "b.csv"},
                     .files = {{"a.csv", LIST_A}, {"b.csv", LIST_B}},
                     .out = "group,group_size,group_key,matched_by,file,id,name,city\n"
                            "1,2,MRJN|paris,1,a.csv,3,Mary Jones,Paris\n1,2,MRJN|paris,1,b.csv,1,Marie Jones,Paris\n"},
        EndToEndCase{.name = "StandardInputIsDash", .arguments = {"--no-dictionary", "--link", "-", "b.lst"},
                     .input = "Smith\nJones\n", .files = {{"b.lst", "Smyth\nBrown\n"}},
                     .out = "1\t2\tSM0\t-\tSmith\n1\t2\tSM0\tb.lst\tSmyth\n"},
        EndToEndCase{.name = "HeadersInAnotherOrderAreRefused",
                     .arguments = {"--csv", "--header", "--link", "-f", "name", "a.csv", "c.csv"},
                     .files = {{"a.csv", LIST_A}, {"c.csv", "name,id,city\nAnn Lee,1,Oslo\n"}},
                     .err = "quorbel-group: the header of c.csv is not the header of a.csv: linked files must have the "
                            "same columns in the same order; its columns are: name, id, city\n"
                            "Try 'quorbel-group --help' for more information.\n",
                     .status = 1}),
    testing_support::case_name);

// Usage errors: the message, status 1, nothing written.
struct UsageCase {
    // Becomes part of the test's name, so it must be unique among the cases and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> arguments;
    // Only the part that differs between cases; the test adds the program's name before it and the
    // line pointing to the help after it.
    std::string message;
};

class RulesUsage : public ::testing::TestWithParam<UsageCase> {};

// Every case runs in a directory with the same three files, which are all the files the cases
// name. A missing file can thus not be the cause of a failure, and the message has to come from
// the arguments or from a header.
TEST_P(RulesUsage, SaysWhatIsWrong) {
    const UsageCase& c = GetParam();
    TempDir directory;
    directory.write("a.csv", LIST_A);
    directory.write("b.csv", LIST_B);
    // The third column is named 2, so a rule on 2 could mean that column or the second field. The
    // program has to refuse it and name both readings rather than choose one.
    directory.write("numbers.csv", "id,x,2\n1,a,b\n");
    ProgramCall call;
    call.arguments = c.arguments;
    const ProgramRun run = run_program(QUORBEL_GROUP_BINARY, call, directory.path());
    // The whole of the error output is compared, so a further warning or a second message fails
    // the case as well.
    EXPECT_EQ(run.err, "quorbel-group: " + c.message + "\nTry 'quorbel-group --help' for more information.\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
}

// Repeats one valid rule count times, so that nothing but their number can be at fault. The case
// below asks for 33, one more than the limit of 32 in its message.
std::vector<std::string> many_rules(std::size_t count) {
    std::vector<std::string> arguments(count, "--rule=1");
    arguments.push_back("a.csv");
    return arguments;
}

// The cases fall into options that exclude each other, rules that cannot be read, fields that the
// header does not settle, and limits on the number of files or rules. A message quotes the user's
// own words where there are some, such as the unknown method together with its whole rule, or the
// columns the header does have.
INSTANTIATE_TEST_SUITE_P(
    Errors, RulesUsage,
    ::testing::Values(
        UsageCase{"RuleWithFields", {"--rule=1", "-f", "2", "a.csv"}, "--rule cannot be used with --fields"},
        UsageCase{"UnknownColumn", {"--csv", "--header", "--rule=name,town", "a.csv"},
                  "no column 'town' in the header of a.csv; its columns are: id, name, city"},
        UsageCase{"ANumberThatNamesAnotherColumn", {"--csv", "--header", "--rule=2", "numbers.csv"},
                  "'2' is both the name of column 3 and the number of field 2 in the header of numbers.csv; "
                  "its columns are: id, x, 2"},
        UsageCase{"UnknownMethod", {"--rule=name:fuzzy", "a.csv"},
                  "invalid method 'fuzzy' in '--rule=name:fuzzy'; valid methods are exact, sound, digits, initial"},
        UsageCase{"EmptyTerm", {"--rule=1,,2", "a.csv"}, "invalid argument '1,,2' for '--rule'"},
        UsageCase{"NamesWithoutAHeader", {"--csv", "--rule=name", "a.csv"},
                  "no field 'name' in '--rule': without --header, fields are numbers"},
        UsageCase{"KeysWithRules", {"-k", "--rule=1", "a.csv"}, "--keys cannot be used with --rule"},
        UsageCase{"KeysWithLink", {"-k", "--link", "a.csv", "b.csv"}, "--keys cannot be used with --link"},
        UsageCase{"LinkOneFile", {"--link", "a.csv"}, "--link needs two or more input files"},
        UsageCase{"LinkFirstLine", {"--link", "--first-line=5", "a.csv", "b.csv"}, "--first-line cannot be used with --link"},
        UsageCase{"TooManyRules", many_rules(33), "at most 32 rules can be given"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// The values of a long list are worked out by several threads: the groups
// are the same as one processor's, byte for byte.
TEST(RulesOnManyProcessors, GiveWhatOneProcessorGives) {
    // The processors this test may use, kept to choose one of them for the second run and to put
    // the mask back afterwards.
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    // With a single processor both runs would be made under the same conditions and the comparison
    // would show nothing.
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one processor only";
    const std::vector<std::string> first = {"John", "Jon", "Mary", "Marie", "José", "Иван", "Ελένη", "Ann"};
    const std::vector<std::string> last = {"Smith", "Smyth", "Jones", "García", "Garcia", "Петров", "Lee"};
    std::string list = "id,first,last,city,phone\n";
    // The first names repeat every 8 records and the last names every 7, so all 56 pairs occur,
    // and with the 97 towns a full combination comes back after 5,432 records, five times or more
    // in the list. Record 0 is John Smith of town0 without a telephone, as is every third record;
    // record 1 is Ann Garcia of town1 with 555-1.
    for (int i = 0; i < 30000; ++i) {
        list += std::to_string(i) + "," + first[i * 7 % first.size()] + "," + last[i * 11 % last.size()] + ",town" +
                std::to_string(i % 97) + "," + (i % 3 == 0 ? "" : "555-" + std::to_string(i % 1234)) + "\n";
    }
    TempDir directory;
    directory.write("list.csv", list);
    ProgramCall call;
    // Two rules, so that groups also form by chains from one rule to the other, where the order in
    // which threads finish must not show.
    call.arguments = {"--csv", "--header", "--rule=first:sound,last:sound,city", "--rule=phone:digits,first:initial",
                      "--format=json", "list.csv"};
    // Run before the mask is narrowed, since a child process inherits the mask of the thread that
    // starts it.
    const ProgramRun many = run_program(QUORBEL_GROUP_BINARY, call, directory.path());
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first processor of the allowed set, as processor 0 need not be in it: a set of 2
    // and 3 gives 2. The count above makes sure that one is found.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const ProgramRun single = run_program(QUORBEL_GROUP_BINARY, call, directory.path());
    // Put back before the runs are judged, because a failed assertion leaves the test at once and
    // would keep the tests after it in this process on one processor.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_EQ(many.status, 0) << many.err;
    ASSERT_EQ(single.status, 0) << single.err;
    // Two empty or very short outputs would be equal too, so the size shows that there was
    // something to compare.
    EXPECT_GT(many.out.size(), 100'000u);
    // Compared as a plain condition, which keeps two outputs of this size out of the failure
    // message.
    EXPECT_TRUE(many.out == single.out);
}

// --summary: records matched under each rule, after the duplicates; a
// record without a complete rule counts as an empty key.
TEST(RulesSummary, CountsTheRecordsEachRuleMatched) {
    // The figures follow from the groups above. Customers 8 and 9 are the empty keys; groups of 3,
    // 2 and 2 make 7 grouped records, and keeping one of each leaves 4 to remove. Rule 1 matched
    // customers 1, 2, 10 and 11, rule 2 matched 1 and 3, and rule 3 matched 5 and 6. The rules add
    // up to 8 and not 7 because customer 1 counts under two of them.
    TempDir directory;
    directory.write("customers.csv", CUSTOMERS);
    ProgramCall call;
    call.arguments = with_rules({"--summary"});
    const ProgramRun run = run_program(QUORBEL_GROUP_BINARY, call, directory.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // The text is compared only up to the seconds, which differ from run to run, so anything
    // printed from there on goes unchecked.
    EXPECT_EQ(run.err.substr(0, run.err.rfind("seconds: ")),
              "records: 11\nempty keys: 2\ngroups: 3\ngrouped records: 7\nremovable duplicates: 4\n"
              "rule 1: 4\nrule 2: 2\nrule 3: 2\nlargest group: 3 JN|TLR|boston\ndictionary: none\n");
}

}  // namespace
