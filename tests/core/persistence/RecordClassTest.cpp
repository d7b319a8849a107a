// The naming rule from class and property names to table and column names, and back.
#include "core/persistence/RecordClass.h"

#include <gtest/gtest.h>

#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"

namespace core::persistence {
namespace {

// An upper-case letter or a digit gets an underscore in front unless it stands first, and letters
// end up lower-case. Runs of capitals are split letter by letter: in "imgWB" the W gives "_w" and
// the B gives "_b", so the column is "img_w_b".
TEST(RecordClassTest, NamingRuleMapsNamesToTablesAndColumns)
{
    const struct {
        std::string_view name;
        std::string_view column;
    } kCases[] = {
        { "DBImage", "d_b_image" },
        { "DBFolder", "d_b_folder" },
        { "imgStatus", "img_status" },
        { "imgWB", "img_w_b" },
        { "imgSavedInPhotos", "img_saved_in_photos" },
        { "folImgName", "fol_img_name" },
        { "Image2", "image_2" },     // a digit after the first character
        { "2Image", "2_image" },     // ...never before the first one
        { "img_name", "img__name" }, // an underscore equals its own upper-case form
        { "X", "x" },
        { "x", "x" },
        { "ABC", "a_b_c" },
        { "", "" },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(stringAsSQLColumnName(c.name), c.column) << c.name;
}

// The way back drops an underscore and upper-cases the character after it, so "img_w_b" gives
// "imgWB". A digit has no upper case and stays as it is, and an underscore at the end has nothing
// to act on and just disappears.
TEST(RecordClassTest, ColumnNamesMapBackToPropertyNames)
{
    const struct {
        std::string_view column;
        std::string_view property;
    } kCases[] = {
        { "img_w_b", "imgWB" },
        { "img_status", "imgStatus" },
        { "fol_img_name", "folImgName" },
        { "image_2", "image2" }, // a name with a digit does not map back to itself
        { "pk", "pk" },
        { "trailing_", "trailing" },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(stringAsPropertyString(c.column), c.property) << c.column;
}

TEST(RecordClassTest, RecordsMapToTheirTablesAndColumns)
{
    auto const& image = DBImage::classInfo();
    EXPECT_EQ(image.tableName, "d_b_image");
    std::vector<std::string> expected { "img_name", "img_date", "img_folder", "img_status", "img_zoom", "img_video_duration",
        "img_position", "img_width", "img_height", "img_deleted", "img_saved_in_photos", "img_fixed_orientation", "img_w_b" };
    // The vectors compare element by element, so the order of the columns is checked as well as
    // their names.
    EXPECT_EQ(image.columns, expected);
    // Columns and properties are parallel lists: entry i of one must map back to entry i of the
    // other.
    for (std::size_t i = 0; i < image.columns.size(); ++i)
        EXPECT_EQ(stringAsPropertyString(image.columns[i]), image.properties[i].name);

    auto const& folder = DBFolder::classInfo();
    EXPECT_EQ(folder.tableName, "d_b_folder");
    EXPECT_EQ(folder.columns, (std::vector<std::string> { "fol_name", "fol_img_name", "fol_order", "fol_count" }));
    // The lookup by name must return the very object that classInfo() returns, hence the
    // comparison of addresses. An unknown name gives a null pointer.
    EXPECT_EQ(RecordClass::named("DBFolder"), &folder);
    EXPECT_EQ(RecordClass::named("DBImage"), &image);
    EXPECT_EQ(RecordClass::named("NoSuchRecord"), nullptr);
}

} // namespace
} // namespace core::persistence
