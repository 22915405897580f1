/*
 * Checks translation lookup and language switching against real catalogue files in a temporary
 * program folder. A test writes JSON under lang/, activates it with set_language, and compares
 * what i18n::t returns with the expected text, so the path runs from raw bytes through loading and
 * plural choice to filled placeholders. The active language and the remembered load results are
 * shared by the whole process and outlive a test, which is why the fixture resets them on both
 * sides. A catalogue has to be written before the first attempt to activate it, because even a
 * failed load is remembered until the next reset.
 */
#include "systems/i18n.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config.h"
#include "systems/blackbox.h"
#include "support/harness.h"

namespace {

using text::Params;
using text::Value;

// A program folder of its own for each test, English active and no catalogue cached.
class I18nTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder has to be set before anything is looked up: catalogues are found in lang/
        // below it, and that is where the catalogue() helper writes.
        config::init(dir_.path().string());
        i18n::detail::reset();
    }
    void TearDown() override { i18n::detail::reset(); }

    // Takes raw bytes rather than a JSON object so that tests can write damaged files too. It only
    // puts the file on disk; nothing is read until a test asks for the language.
    void catalogue(const std::string& code, const std::string& bytes) { dir_.write("lang/" + code + ".json", bytes); }

    tbtest::TempDir dir_;
};

// A number is cut toward zero and its sign dropped before it is compared with 1: -1.9 becomes -1
// and gives "one", while 0.99 becomes 0 and gives "other". Text counts only if it reads as a whole
// number, so "-0001" gives "one" but "1.0" gives "other", although the number 1.9 gives "one".
TEST_F(I18nTest, PluralFormFollowsTheWholePartOfCount) {
    struct Case {
        const char* what;
        std::optional<Value> count;  // nullopt: no count given
        std::string_view form;
    };
    const Case cases[] = {
        {"no count", std::nullopt, "one"},
        {"1", Value(1LL), "one"},
        {"-1", Value(-1LL), "one"},
        {"1.9", Value(1.9), "one"},
        {"-1.9", Value(-1.9), "one"},
        {"0.99", Value(0.99), "other"},
        {"0", Value(0LL), "other"},
        {"2", Value(2LL), "other"},
        {"2.0", Value(2.0), "other"},
        {"text 1", Value(std::string("1")), "one"},
        {"text padded", Value(std::string("  1 ")), "one"},
        {"text +1", Value(std::string("+1")), "one"},
        {"text -0001", Value(std::string("-0001")), "one"},
        {"text 1.0", Value(std::string("1.0")), "other"},
        {"text one", Value(std::string("one")), "other"},
        {"text 3", Value(std::string("3")), "other"},
        {"empty text", Value(std::string("")), "other"},
        {"True", Value(true), "one"},
        {"False", Value(false), "other"},
        {"None", Value(std::monostate{}), "other"},
        {"nan", Value(std::numeric_limits<double>::quiet_NaN()), "other"},
        {"inf", Value(std::numeric_limits<double>::infinity()), "other"},
        {"huge", Value(1e300), "other"},
    };
    for (const auto& c : cases) {
        // A null pointer means that no count was passed, which selects "one". That differs from a
        // count that is present but holds None, which selects "other".
        const Value* v = c.count ? &*c.count : nullptr;
        EXPECT_EQ(i18n::detail::plural_form(v), c.form) << c.what;
    }
}

TEST_F(I18nTest, EnglishSourcesAreFilledOrDegradeToTheTemplate) {
    const i18n::Plural zombies{"{count} zombie in your swarm.", "{count} zombies in your swarm."};
    struct Case {
        const char* what;
        std::string got;
        std::string expected;
    };
    // The calls to t() run while this table is built, with English active. A template that cannot
    // be filled comes back whole, braces included, never half filled. 2.675 gives "2.67" because
    // the nearest double lies just below it. In "{v:*^+7d}" the text "+5" leaves five of seven
    // places to fill, two on the left and three on the right: "**+5***". A plural whose chosen
    // form is empty uses its other form.
    const Case cases[] = {
        {"plain", i18n::t("k", "Hello {name}.", {{"name", "Ann"}}), "Hello Ann."},
        {"float 2.0", i18n::t("k", "{v} m", {{"v", 2.0}}), "2.0 m"},
        {"float 1e-05", i18n::t("k", "{v}", {{"v", 0.00001}}), "1e-05"},
        {"float 1e+16", i18n::t("k", "{v}", {{"v", 1e16}}), "1e+16"},
        {"int", i18n::t("k", "{v}", {{"v", 42LL}}), "42"},
        {"braces", i18n::t("k", "{{literal}} {v}", {{"v", 1LL}}), "{literal} 1"},
        {"width and align", i18n::t("k", "[{v:>5}]", {{"v", 42LL}}), "[   42]"},
        {"precision", i18n::t("k", "{v:.2f}", {{"v", 2.675}}), "2.67"},
        {"fill and sign", i18n::t("k", "{v:*^+7d}", {{"v", 5LL}}), "**+5***"},
        {"string spec", i18n::t("k", "[{s:<4}]", {{"s", "ab"}}), "[ab  ]"},
        {"key and source names", i18n::t("k", "{label}: {key}.", {{"label", "Fire"}, {"key", "F"}}), "Fire: F."},
        {"missing parameter", i18n::t("k", "Hi {name}", {}), "Hi {name}"},
        {"positional empty", i18n::t("k", "Hi {}", {{"name", "x"}}), "Hi {}"},
        {"positional number", i18n::t("k", "Hi {0}", {{"name", "x"}}), "Hi {0}"},
        {"single brace", i18n::t("k", "Hi { there", {}), "Hi { there"},
        {"closing brace", i18n::t("k", "Hi } there", {}), "Hi } there"},
        {"unknown conversion", i18n::t("k", "{v!z}", {{"v", 1LL}}), "{v!z}"},
        {"spec not fitting", i18n::t("k", "{v:d}", {{"v", 1.5}}), "{v:d}"},
        {"empty source", i18n::t("some.key", "", {}), ""},
        {"plural count 1", i18n::t("k", zombies, {{"count", 1LL}}), "1 zombie in your swarm."},
        {"plural count 1.9", i18n::t("k", zombies, {{"count", 1.9}}), "1.9 zombie in your swarm."},
        {"plural count 3", i18n::t("k", zombies, {{"count", 3LL}}), "3 zombies in your swarm."},
        {"plural text 1.0", i18n::t("k", zombies, {{"count", "1.0"}}), "1.0 zombies in your swarm."},
        {"plural no count", i18n::t("k", i18n::Plural{"one", "many"}, {}), "one"},
        {"plural empty one", i18n::t("k", i18n::Plural{"", "many"}, {{"count", 1LL}}), "many"},
        {"plural empty other", i18n::t("k", i18n::Plural{"single", ""}, {{"count", 2LL}}), "single"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST_F(I18nTest, CatalogueTemplatesOverrideAndEveryFallbackHolds) {
    // The plural objects cover the order of choice: the form for the count, then "other", then the
    // first form that is text. Null, 0 and "" are passed over, so "falsy_forms" ends at "erste". A
    // chosen form such as [1] is not passed over, and the entry then gives its key.
    catalogue("xx", R"({
        "_meta": {"language": "Xish"},
        "greet": "Hallo {name}!",
        "swarm": {"one": "{count} Zombie", "other": "{count} Zombies"},
        "only_other": {"other": "alle {count}"},
        "first_text": {"few": 3, "many": "viele {count}", "zero": "null"},
        "empty_one": {"one": "", "other": "andere"},
        "falsy_forms": {"one": null, "other": 0, "x": "erste"},
        "non_text_form": {"one": [1], "other": "andere"},
        "no_text": {"one": 5},
        "number": 7,
        "list": ["a"],
        "silence": "",
        "needs_extra": "Hallo {name} {extra}",
        "broken": "Hallo {name",
        "spec": "{v:>6.1f}|"
    })");
    ASSERT_TRUE(i18n::set_language("xx"));
    struct Case {
        const char* key;
        std::string source;
        Params params;
        std::string expected;
    };
    // Filling has its own fallback: the catalogue template, then the English source, then the raw
    // catalogue template. "needs_extra" lacks {extra}, so "Hello Ann" is used; when the source
    // lacks {other} as well, "Hallo {name} {extra}" comes back untouched. An empty catalogue text
    // is a valid translation and stays empty. For "spec", 2.25 is an exact tie that rounds to the
    // even digit, 2.2, padded to six places.
    const Case cases[] = {
        {"greet", "Hello {name}!", {{"name", "Ann"}}, "Hallo Ann!"},
        {"missing.key", "Hello {name}!", {{"name", "Ann"}}, "Hello Ann!"},
        {"swarm", "x", {{"count", 1LL}}, "1 Zombie"},
        {"swarm", "x", {{"count", 4LL}}, "4 Zombies"},
        {"swarm", "{count} zombie", {}, "{count} Zombie"},  // "one" without a count, none to fill in
        {"only_other", "x", {{"count", 1LL}}, "alle 1"},
        {"first_text", "x", {{"count", 1LL}}, "viele 1"},
        {"empty_one", "x", {{"count", 1LL}}, "andere"},
        {"falsy_forms", "x", {{"count", 1LL}}, "erste"},
        {"non_text_form", "x", {{"count", 1LL}}, "non_text_form"},
        {"no_text", "x", {{"count", 1LL}}, "no_text"},
        {"number", "Source", {}, "number"},
        {"list", "Source", {}, "list"},
        {"silence", "Not silent", {}, ""},
        {"needs_extra", "Hello {name}", {{"name", "Ann"}}, "Hello Ann"},
        {"needs_extra", "Hello {name} {other}", {{"name", "Ann"}}, "Hallo {name} {extra}"},
        {"broken", "Hello {name}", {{"name", "Ann"}}, "Hello Ann"},
        {"broken", "Hallo {name", {{"name", "Ann"}}, "Hallo {name"},
        {"spec", "{v}", {{"v", 2.25}}, "   2.2|"},
        {"_meta", "x", {}, "Xish"},
    };
    for (const auto& c : cases) EXPECT_EQ(i18n::t(c.key, c.source, c.params), c.expected) << c.key;
    EXPECT_EQ(i18n::t("swarm", i18n::Plural{"{count} zombie", "{count} zombies"}, {{"count", "1.0"}}), "1.0 Zombies");
    EXPECT_EQ(i18n::t("unknown", i18n::Plural{"{count} zombie", "{count} zombies"}, {{"count", "1"}}), "1 zombie");
}

// The floor words a caller hands the floor math come from the active catalogue, English where it has none.
TEST_F(I18nTest, FloorWordsFollowTheActiveLanguage) {
    EXPECT_EQ(i18n::floor_words().above, " Above");
    EXPECT_EQ(i18n::floor_words().below, " Below");
    catalogue("xx", R"({"floor.above": " oben"})");
    ASSERT_TRUE(i18n::set_language("xx"));
    // The words are fetched after the switch because the earlier calls returned the English ones.
    // The catalogue defines only one of the two, so the lookup falls back word by word, not for
    // the pair.
    const math::FloorWords words = i18n::floor_words();
    EXPECT_EQ(words.above, " oben");
    EXPECT_EQ(words.below, " Below");
    EXPECT_EQ(math::floor_word(0, 2, words), " oben");
}

TEST_F(I18nTest, AHostileTemplateNeverFails) {
    // Each template is valid JSON and loads, but its placeholder is refused when it is filled: a
    // width that would ask for almost a gigabyte of padding, nested specs, an attribute and an
    // index. The English source is filled in its place.
    catalogue("xx", R"({"wide": "{v:>999999999}", "deep": "{v:{v:{v}}}", "attr": "{v.real}", "idx": "{v[0]}"})");
    ASSERT_TRUE(i18n::set_language("xx"));
    for (const char* key : {"wide", "deep", "attr", "idx"})
        EXPECT_EQ(i18n::t(key, "English {v}", {{"v", 1LL}}), "English 1") << key;
}

TEST_F(I18nTest, CatalogueFilesThatDoNotLoad) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each of these must be refused as a whole, even where a readable "greet" comes first. The two
    // nested cases differ in size: eighty thousand levels could exhaust the stack of a recursive
    // parser, while two hundred would not, so the second shows that depth itself is limited.
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF{\"greet\": \"Hallo\"}"},
        {"invalid UTF-8 in a text", "{\"greet\": \"Hal\xFFlo\"}"},
        {"overlong UTF-8", "{\"greet\": \"\xC0\xAF\"}"},
        {"not JSON", "{\"greet\": \"Hallo\""},
        {"top level a list", "[\"greet\"]"},
        {"top level a text", "\"greet\""},
        {"empty object", "{}"},
        {"empty file", ""},
        {"a key, then eighty thousand nested lists", R"({"greet": "Hallo", "deep": )" + std::string(80000, '[') + std::string(80000, ']') + "}"},
        {"nested far past any catalogue's depth", R"({"greet": )" + std::string(200, '[') + "\"Hallo\"" + std::string(200, ']') + "}"},
    };
    for (const auto& c : cases) {
        // Without this reset the first failure of "xx" would be remembered, and the later cases
        // would pass without their bytes being read.
        i18n::detail::reset();
        catalogue("xx", c.bytes);
        EXPECT_FALSE(i18n::set_language("xx")) << c.what;
        EXPECT_EQ(i18n::current_language(), "en") << c.what;
        EXPECT_EQ(i18n::t("greet", "Hello"), "Hello") << c.what;
    }
    i18n::detail::reset();
    EXPECT_FALSE(i18n::set_language("zz")) << "no file";
}

TEST_F(I18nTest, AFailedLanguageKeepsTheActiveOneAndStaysFailedForTheRun) {
    catalogue("de", R"({"greet": "Hallo"})");
    ASSERT_TRUE(i18n::set_language("de"));
    catalogue("xx", "{broken");
    EXPECT_FALSE(i18n::set_language("xx"));
    EXPECT_EQ(i18n::current_language(), "de");
    EXPECT_EQ(i18n::t("greet", "Hello"), "Hallo");
    // The file is now valid, but the remembered failure wins until reset(), which stands in here
    // for a new start of the program.
    catalogue("xx", R"({"greet": "Mended"})");
    EXPECT_FALSE(i18n::set_language("xx")) << "a mended file is seen only at the next start";
    i18n::detail::reset();
    EXPECT_TRUE(i18n::set_language("xx"));
    EXPECT_EQ(i18n::t("greet", "Hello"), "Mended");
}

TEST_F(I18nTest, SetLanguageNormalisesTheCode) {
    // The code is trimmed and lower-cased before use, so "  PT " finds lang/pt.json. An empty code
    // means English, which needs no file and therefore succeeds even after another language was
    // active.
    catalogue("pt", R"({"_meta": {"language": "Português"}, "greet": "Olá"})");
    EXPECT_TRUE(i18n::set_language("  PT "));
    EXPECT_EQ(i18n::current_language(), "pt");
    EXPECT_EQ(i18n::t("greet", "Hello"), "Olá");
    EXPECT_TRUE(i18n::set_language(""));
    EXPECT_EQ(i18n::current_language(), "en");
    EXPECT_EQ(i18n::t("greet", "Hello"), "Hello");
    EXPECT_TRUE(i18n::set_language("EN"));
}

TEST_F(I18nTest, EnglishWorksWithoutALangFolder) {
    EXPECT_TRUE(i18n::set_language("en"));
    EXPECT_EQ(i18n::available_languages(), std::vector<std::string>{"en"});
    EXPECT_EQ(i18n::language_name(), "English");
}

TEST_F(I18nTest, ACodeThatNamesAPathHasNoCatalogue) {
    // The targets exist on purpose. "../evil" joined to lang/ would reach this file, and
    // "ok/../ok" would lead back to a valid catalogue, so a missing file cannot explain those
    // refusals. language_name hands such a code back unchanged.
    dir_.write("evil.json", R"({"greet": "owned"})");
    dir_.write("lang/sub/x.json", R"({"greet": "nested"})");
    catalogue("ok", R"({"greet": "fine"})");
    for (const char* code : {"../evil", "sub/x", "sub\\x", "..", "ok/../ok"}) {
        EXPECT_FALSE(i18n::set_language(code)) << code;
        EXPECT_EQ(i18n::current_language(), "en") << code;
        EXPECT_EQ(i18n::language_name(code), std::string(code)) << code;
    }
}

TEST_F(I18nTest, AvailableLanguagesListsCatalogueFilesInAnyCase) {
    catalogue("pt", R"({"greet": "Olá"})");
    dir_.write("lang/DE.JSON", R"({"_meta": {"language": "Deutsch"}, "greet": "Hallo"})");
    dir_.write("lang/notes.txt", "not a catalogue");
    dir_.write("lang/broken.json", "{");
    // The list is built from file names alone, lower-cased and sorted. That is why "broken"
    // appears although its content cannot be parsed, and "en" appears without a file.
    EXPECT_EQ(i18n::available_languages(), (std::vector<std::string>{"broken", "de", "en", "pt"}));
    EXPECT_TRUE(i18n::set_language("de")) << "a listed upper-case file loads";
    EXPECT_EQ(i18n::t("greet", "Hello"), "Hallo");
}

TEST_F(I18nTest, LanguageNames) {
    catalogue("pt", R"({"_meta": {"language": "Português"}, "greet": "Olá"})");
    catalogue("fr", R"({"greet": "Bonjour"})");
    catalogue("es", R"({"_meta": {"language": ""}, "greet": "Hola"})");
    catalogue("it", R"({"_meta": "Italiano", "greet": "Ciao"})");
    struct Case {
        std::string code;
        std::string name;
    };
    // The name comes from "language" inside "_meta". Where that is absent, empty, or "_meta" is
    // not an object, the code itself serves as the name, as it does for a language without a file.
    const Case cases[] = {{"en", "English"}, {"EN", "English"}, {"pt", "Português"}, {"PT", "Português"},
                          {"fr", "fr"},      {"es", "es"},      {"it", "it"},        {"missing", "missing"}};
    for (const auto& c : cases) EXPECT_EQ(i18n::language_name(c.code), c.name) << c.code;
    ASSERT_TRUE(i18n::set_language("pt"));
    EXPECT_EQ(i18n::language_name(), "Português");
}

}  // namespace

namespace {

// The breadcrumb of a language switch names the code that asked for it.
TEST_F(I18nTest, ALanguageSwitchLeavesABreadcrumbNamingItsCaller) {
    catalogue("de", R"({"greet": "Hallo"})");
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    blackbox::attach(log);
    // This must stay directly above the set_language call. The breadcrumb carries the line of the
    // caller, so a line inserted between the two makes the expected number wrong.
    const int line = __LINE__ + 1;
    ASSERT_TRUE(i18n::set_language("de"));
    // The stream is detached before it is read and closed, so that the blackbox is not left
    // holding a closed file.
    blackbox::attach(nullptr);
    std::rewind(log);
    char buf[512] = {0};
    const std::string written = std::fgets(buf, sizeof buf, log) ? buf : "";
    std::fclose(log);
    const std::string expected = "i18n language -> de (from i18n_test.cpp:" + std::to_string(line) + " TestBody)\n";
    // Only the end of the line is compared, which leaves room for whatever the blackbox puts
    // before the message. The size check has to come first: with a shorter text the subtraction
    // below would wrap around and substr would throw.
    ASSERT_GE(written.size(), expected.size()) << written;
    EXPECT_EQ(written.substr(written.size() - expected.size()), expected) << written;
}

}  // namespace

namespace {

// A number beyond a double is a value of the catalogue like any other: the file loads, and that
// entry, not being text, speaks its key.
TEST_F(I18nTest, ACatalogueWithANumberBeyondADoubleLoads) {
    // The largest double is about 1.8e308. A reader that treats 1e400 as an error would lose the
    // whole catalogue, "greet" included.
    catalogue("xx", R"({"greet": "Hallo", "huge": 1e400})");
    ASSERT_TRUE(i18n::set_language("xx"));
    EXPECT_EQ(i18n::t("greet", "Hello"), "Hallo");
    EXPECT_EQ(i18n::t("huge", "Huge"), "huge");
}

}  // namespace
