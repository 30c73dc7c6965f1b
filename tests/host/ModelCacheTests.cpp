#include <gtest/gtest.h>

#include <algorithm>

#include "host/ModelCache.h"
#include "tests/fakes/CollidingNames.h"

using namespace quarvel;

namespace {

Json Overview() {
    return Json::parse(R"([
        {"name":"Kurs","display_name":"Kurs","plural":"Kurse"},
        {"name":"Kurstyp","display_name":"Kurstyp"},
        {"name":"A","display_name":"B","plural":"Gemeinsam"},
        {"name":"B","display_name":"Bee"},
        {"name":"C","display_name":"Cee","plural":"Gemeinsam"},
        {"name":"Ass","display_name":"Esel"},
        {"name":"X"},
        {"name":"Übung","plural":"Übungen"},
        {"name":"  "},
        "kein Objekt",
        {"name":"Teilnehmer","display_name":"Teilnehmer"},
        {"name":"istenz"}
    ])");
}

class ModelCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Json overview = Overview();
        cache.LoadOverview(&overview);
        cache.SetLoader([this](const std::string& name) -> std::optional<Json> {
            loads.push_back(name);
            auto it = descriptions.find(name);
            if (it == descriptions.end()) return std::nullopt;
            return it->second;
        });
        descriptions["Kurs"] = Json::parse(R"({
            "properties":[{"name":"Titel","display_name":"Titel des Kurses"},{"name":"Beginn","display_name":""},
                          {"name":"ÄNDERUNG","display_name":"Änderung"},{"name":"titel2","display_name":"TITEL"}],
            "associations":[{"name":"Kurstyp","association_name":"assKurstyp","target_class":"Kurstyp"},
                            {"name":"Teilnehmer"},
                            {"name":"Assistenz","target_class":"Teilnehmer"},
                            {"name":"Standort","target_display_name":"Ort","target_class":"Standort"}],
            "collections":[{"name":"Termine","collection_name":"collTermine","item_class":"Termin"},
                           {"name":"Teilnehmer","item_display_name_plural":"Teilnehmende"}]
        })");
        descriptions["B"] = Json::parse(R"({"properties":"kaputt"})");
    }
    TModelCache cache;
    std::map<std::string, Json> descriptions;
    std::vector<std::string> loads;
};

}  // namespace

TEST_F(ModelCacheTest, FindResolvesNamesAliasesAndPrefixes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Kurs", "Kurs"},      {"kurse", "Kurs"},         {"  KURS  ", "Kurs"},   {"TKurs", "Kurs"},
        {"assKurs", "Kurs"},   {"collKurs", "Kurs"},      {"Kurstypen", ""},      {"kurstyp", "Kurstyp"},
        {"b", "B"},            {"Bee", "B"},              {"gemeinsam", "A"},     {"esel", "Ass"},
        {"ass", "Ass"},        {"t", ""},                 {"collx", "X"},         {"tx", "X"},
        {"ÜBUNG", "Übung"},    {"übungen", "Übung"},      {"", ""},
        {"   ", ""},           {"Unbekannt", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cache.Find(in), out) << "\"" << in << "\"";
}

TEST_F(ModelCacheTest, NamesAreSortedWithoutCaseDuplicates) {
    EXPECT_EQ(cache.Names(), (std::vector<std::string>{"A", "Ass", "B", "C", "istenz", "Kurs", "Kurstyp", "Teilnehmer",
                                                       "X", "Übung"}));
    EXPECT_EQ(cache.Count(), 10);
    ASSERT_NE(cache.OverviewEntry("tKurs"), nullptr);
    EXPECT_EQ((*cache.OverviewEntry("tKurs"))["plural"], "Kurse");
    // A name that differs only in case is listed once; the later spelling takes the alias.
    const Json twice = Json::parse(R"([{"name":"Kurs","plural":"Kurse"},{"name":" kurs ","display_name":"Doppelt"}])");
    cache.LoadOverview(&twice);
    EXPECT_EQ(cache.Names(), std::vector<std::string>{"Kurs"});
    EXPECT_EQ(cache.Find("KURS"), "kurs");
    EXPECT_EQ(cache.Find("doppelt"), "kurs");
    EXPECT_EQ(cache.Find("kurse"), "Kurs");
    EXPECT_EQ(cache.OverviewEntry("nichts"), nullptr);
    cache.LoadOverview(nullptr);
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_EQ(cache.Find("Kurs"), "");
}

TEST_F(ModelCacheTest, RequireNamesTheUnknownClassAsGiven) {
    try {
        cache.Require(" Foo ");
        FAIL();
    } catch (const EModelCache& e) {
        EXPECT_STREQ(e.what(),
                     "Unbekannte Datenobjekt-Klasse \" Foo \". Mit list_classes die gültigen Klassennamen ermitteln.");
    }
}

TEST_F(ModelCacheTest, ClassModelLoadsOncePerClass) {
    EXPECT_EQ(cache.ClassModel("kurse")["properties"].size(), 4u);
    cache.ClassModel("Kurs");
    EXPECT_EQ(loads, std::vector<std::string>{"Kurs"});

    // A loader without answer caches nothing and is asked again next time.
    for (int i = 0; i < 2; ++i) {
        try {
            cache.ClassModel("X");
            FAIL();
        } catch (const EModelCache& e) {
            EXPECT_STREQ(e.what(), "Die Klassenbeschreibung \"X\" konnte nicht geladen werden.");
        }
    }
    EXPECT_EQ(loads.size(), 3u);

    cache.Store("x", Json{{"properties", Json::array()}});
    EXPECT_TRUE(cache.ClassModel("X")["properties"].empty());

    TModelCache bare;
    const Json overview = Overview();
    bare.LoadOverview(&overview);
    EXPECT_THROW(bare.ClassModel("Kurs"), EModelCache);
    try {
        bare.ClassModel("Kurs");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Kein Lader für Klassenbeschreibungen gesetzt.");
    }
}

TEST_F(ModelCacheTest, LoaderErrorsPassUnchanged) {
    cache.SetLoader([](const std::string&) -> std::optional<Json> { throw std::runtime_error("Netz weg"); });
    EXPECT_THROW(cache.ClassModel("Kurs"), std::runtime_error);
}

TEST_F(ModelCacheTest, EntryLookups) {
    struct TCase {
        std::string kind, name, expected;  // expected: display name, target or item class; "-" for none
    };
    const std::vector<TCase> cases = {
        {"property", "Titel", "Titel des Kurses"},
        {"property", "TITEL", "Titel des Kurses"},       // second pass, A to Z ignoring case
        {"property", "titel des kurses", "Titel des Kurses"},
        {"property", "Beginn", "Beginn"},                // empty display name gives the name
        {"property", "änderung", "änderung"},            // umlauts must match exactly: not found
        {"property", "Änderung", "Änderung"},
        {"property", "Unbekannt", "Unbekannt"},
        {"association", "Kurstyp", "Kurstyp"},
        {"association", "assKurstyp", "Kurstyp"},
        {"association", "Teilnehmer", "Teilnehmer"},     // no target_class: its name
        {"association", "assTeilnehmer", "Teilnehmer"},
        {"association", "Assistenz", "-"},               // "istenz" is a class: looked up as istenz
        {"association", "Ort", "Standort"},
        {"association", "  ", "-"},
        {"collection", "collTermine", "Termin"},
        {"collection", "Termine", "Termin"},
        {"collection", "collTeilnehmer", "Teilnehmer"},
        {"collection", "Teilnehmende", "Teilnehmer"},
        {"collection", "coll", "-"},
    };
    for (const auto& c : cases) {
        std::string out;
        bool found = true;
        if (c.kind == "property") out = cache.PropertyDisplayName("Kurs", c.name);
        else if (c.kind == "association") found = cache.FindAssociation("Kurs", c.name, out);
        else found = cache.FindCollection("Kurs", c.name, out);
        EXPECT_EQ(found ? out : "-", c.expected) << c.kind << " " << c.name;
    }
    EXPECT_EQ(cache.PropertyDisplayName("Niemand", "Feld"), "Feld");
    EXPECT_EQ(cache.FindProperty("Kurs", "titel2")->at("name"), "titel2");  // first pass wins over TITEL
    std::string target = "alt";
    EXPECT_THROW(cache.FindAssociation("Niemand", "x", target), EModelCache);
    EXPECT_EQ(target, "");
}

TEST_F(ModelCacheTest, AnAssPrefixStaysWhenTheRestIsNoClass) {
    descriptions["Kurs"]["associations"] = Json::parse(R"([{"name":"Assel","target_class":"Tier"}])");
    std::string target;
    EXPECT_TRUE(cache.FindAssociation("Kurs", "Assel", target));
    EXPECT_EQ(target, "Tier");
}

TEST_F(ModelCacheTest, ADescriptionMemberOfTheWrongTypeFails) {
    std::string target;
    EXPECT_THROW(cache.FindProperty("B", "x"), EModelCache);
    EXPECT_EQ(cache.PropertyDisplayName("B", "x"), "x");
}

// The class names of the model overview are the server's: names of one
// std::hash value cost what as many ordinary ones cost, and four times as many
// names cost about four times as much (each name was put into a sorted list
// one by one, moving all later ones). 4000 names are plenty: kept by std::hash
// they would cost some eight million comparisons, a hundred times the bound.
TEST(ModelCache, ManyClassNamesCostInProportionWhateverTheirHash) {
    constexpr std::size_t kNames = 4000;
    auto overviewOf = [](const std::vector<std::string>& names) {
        Json classes = Json::array();
        for (const std::string& name : names) classes.push_back(Json{{"name", name}, {"plural", name + "s"}});
        return classes;
    };
    const auto collidingNames = fakes::StdHashCollidingNames(kNames, fakes::AsciiNameByte);
    const auto ordinaryNames = fakes::StdHashOrdinaryNames(kNames, fakes::AsciiNameByte);
    const Json colliding = overviewOf(collidingNames), ordinary = overviewOf(ordinaryNames);
    const Json quarter = overviewOf({ordinaryNames.begin(), ordinaryNames.begin() + kNames / 4});
    TModelCache cache;
    // Counted in compared names: sorting them costs n log n, so four times the
    // names about 4.6 times the comparisons; putting them in one by one, 16 times.
    auto load = [&](const Json& classes) { return fakes::WorkSteps([&] { cache.LoadOverview(&classes); }); };
    const std::uint64_t quarterCost = load(quarter);
    const std::uint64_t ordinaryCost = load(ordinary);
    const std::uint64_t collidingCost = load(colliding);
    EXPECT_GE(quarterCost, kNames / 4);
    EXPECT_LT(collidingCost, 2 * ordinaryCost) << collidingCost << " against " << ordinaryCost;
    EXPECT_LT(ordinaryCost, 6 * quarterCost) << ordinaryCost << " against " << quarterCost;
    ASSERT_EQ(cache.Count(), static_cast<int>(kNames));
    EXPECT_TRUE(std::is_sorted(cache.Names().begin(), cache.Names().end()));
    for (std::size_t i : {std::size_t{0}, kNames - 1}) EXPECT_EQ(cache.Find(collidingNames[i]), collidingNames[i]);
}
