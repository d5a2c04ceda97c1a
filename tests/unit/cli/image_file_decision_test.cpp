// The image file's rule for how the image reaches its name, case by case
// from what the system could say: the cases that on disk need another user,
// a bind mount or a full name length run here with none of them.

#include <gtest/gtest.h>

#include <string>

#include "cli/image_file_way.hpp"

namespace zrvn {
namespace {

struct WayCase {
    const char* what;
    NameFacts facts;
    ImageWay way;
};

std::string way_name(ImageWay way) {
    switch (way) {
        case ImageWay::replace:
            return "replace";
        case ImageWay::write_in_place:
            return "write in place";
        case ImageWay::create:
            return "create";
        case ImageWay::refuse:
            return "refuse";
    }
    return "?";
}

NameFacts holding(NameHolds holds) {
    NameFacts facts;
    facts.holds = holds;
    return facts;
}

NameFacts plain_file_of_links(unsigned long links) {
    NameFacts facts = holding(NameHolds::plain_file);
    facts.links = links;
    return facts;
}

NameFacts not_opening(NameHolds holds) {
    NameFacts facts = holding(holds);
    facts.opens_for_writing = false;
    return facts;
}

NameFacts without_new_file(NameHolds holds) {
    NameFacts facts = holding(holds);
    facts.new_file_made = false;
    return facts;
}

NameFacts without_owner(NameHolds holds) {
    NameFacts facts = holding(holds);
    facts.owner_given = false;
    return facts;
}

NameFacts move_refused(NameHolds holds) {
    NameFacts facts = holding(holds);
    facts.move_refused = true;
    return facts;
}

TEST(ImageFileDecisionTest, EachCaseOfTheNameTakesItsWay) {
    using H = NameHolds;
    using W = ImageWay;
    const WayCase cases[] = {
        {"a plain file", holding(H::plain_file), W::replace},
        {"a missing image", holding(H::nothing), W::replace},
        {"a read-only file", not_opening(H::plain_file), W::refuse},
        {"a directory", not_opening(H::other), W::refuse},
        {"a link to a file the user may not write", not_opening(H::link_to_file), W::refuse},
        {"a name through a file, a missing directory", holding(H::unreachable), W::refuse},
        {"another user's image", without_owner(H::plain_file), W::write_in_place},
        {"a sticky directory, a bind mount, another file system", move_refused(H::plain_file),
         W::write_in_place},
        {"a directory refusing new files", without_new_file(H::plain_file), W::write_in_place},
        {"a symbolic link's target", holding(H::link_to_file), W::write_in_place},
        {"a file of two hard links", plain_file_of_links(2), W::write_in_place},
        {"a file of many hard links", plain_file_of_links(65000), W::write_in_place},
        {"a device or a pipe", holding(H::other), W::write_in_place},
        {"a missing image at the path length limit", without_new_file(H::nothing), W::create},
        {"a link to nothing", holding(H::link_to_nothing), W::create},
        {"a missing image that became a directory", move_refused(H::nothing), W::refuse},
    };
    for (const WayCase& one : cases) {
        EXPECT_EQ(way_name(image_way(one.facts)), way_name(one.way)) << one.what;
    }
}

// A later failure never turns a refusal into a write, nor makes a name that
// must keep designating its file replaced: the facts are asked in order.
TEST(ImageFileDecisionTest, EarlierFactsOutweighLaterOnes) {
    NameFacts unwritable = not_opening(NameHolds::plain_file);
    unwritable.new_file_made = false;
    unwritable.owner_given = false;
    EXPECT_EQ(image_way(unwritable), ImageWay::refuse);

    NameFacts linked = plain_file_of_links(2);
    linked.new_file_made = false;
    EXPECT_EQ(image_way(linked), ImageWay::write_in_place);

    // A missing image has no owner to give: only the new file and its move
    // count.
    EXPECT_EQ(image_way(without_owner(NameHolds::nothing)), ImageWay::replace);
    NameFacts missing = without_new_file(NameHolds::nothing);
    missing.move_refused = true;
    EXPECT_EQ(image_way(missing), ImageWay::create);
}

}  // namespace
}  // namespace zrvn
