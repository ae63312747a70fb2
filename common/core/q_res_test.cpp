#include "common/core/q_res.h"

#include <gtest/gtest.h>

#include <vector>

using q_lib2::q_res;

namespace {

std::vector<std::string> items(const BoundedArray<std::string>& a) {
    std::vector<std::string> v;
    for (uint32_t i = a.low; a.count != 0 && i <= a.high; ++i) v.push_back(a[i]);
    return v;
}

}  // namespace

TEST(QRes, NamesIgnoreCaseAttributesDoNot) {
    q_res res;
    res.set_data("pic", "1");
    res.set_data("PIC", "2");
    EXPECT_TRUE(res.has_resource("Pic"));
    EXPECT_EQ(res.resources().size(), 1u);
    EXPECT_EQ(res.get_data("pIc"), "2");
    EXPECT_EQ(res.resources().begin()->first, "pic");  // keeps the spelling it was first given

    res.set_attribute("pic", "k", "lower", false);
    res.set_attribute("pic", "K", "upper", true);
    EXPECT_EQ(res.resource_attributes("PIC").size(), 2u);
    EXPECT_EQ(res.get_attribute("Pic", "k"), "lower");
    EXPECT_EQ(res.get_attribute("Pic", "K"), "upper");
}

TEST(QRes, LookupsCreateWhatTheyLookFor) {
    q_res res;
    EXPECT_FALSE(res.has_resource("x"));
    EXPECT_EQ(res.get_data("x"), "");
    EXPECT_TRUE(res.has_resource("x"));
    EXPECT_EQ(res.get_attribute("y", "a"), "");
    EXPECT_EQ(res.resource_attributes("y").count("a"), 1u);
    res.get_data("x") = "through the reference";
    EXPECT_EQ(res.resource_data("X"), "through the reference");
    res.clear();
    EXPECT_FALSE(res.has_resource("x"));
}

TEST(QRes, ListAndFindKeepIndexZeroEmpty) {
    q_res res;
    BoundedArray<std::string> out;
    res.list_names(out);
    EXPECT_EQ(out.low, 0u);
    EXPECT_EQ(items(out), std::vector<std::string>{""});

    res.set_attribute("b", "type", "PNG", false);
    res.set_attribute("A", "type", "png", false);
    res.set_data("c", "no type");
    res.list_names(out);
    EXPECT_EQ(items(out), (std::vector<std::string>{"", "A", "b", "c"}));

    res.find_by_attribute(out, "type", "png", false);
    EXPECT_EQ(items(out), (std::vector<std::string>{"", "A"}));
    res.find_by_attribute(out, "type", "Png", true);
    EXPECT_EQ(items(out), (std::vector<std::string>{"", "A", "b"}));
    // A resource without the attribute gets it empty, so an empty value finds it.
    res.find_by_attribute(out, "type", "", false);
    EXPECT_EQ(items(out), (std::vector<std::string>{"", "c"}));
}

TEST(QRes, CopiesShareEntries) {
    q_res a;
    a.set_data("pic", "old");
    q_res b = a;
    b.set_data("pic", "new");
    EXPECT_EQ(a.get_data("pic"), "new");
    b.set_data("other", "x");
    EXPECT_FALSE(a.has_resource("other"));
}

TEST(QRes, FlattenedSizeCountsNamedResources) {
    q_res res;
    res.set_data("a", "xy");
    res.set_attribute("a", "k", "v", false);
    res.set_attribute("a", "empty", "", false);  // not written, not counted
    res.get_data("B");                           // no data: not written, but counted
    EXPECT_EQ(res.flattened_size(), 42u);
    EXPECT_EQ(q_res().flattened_size(), 4u);
}
