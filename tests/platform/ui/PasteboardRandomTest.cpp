// Named pasteboards and the seedable random source.
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Random.h"
#include "tests/support/TestSupport.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Named boards are kept for the whole process, so they are reset after each test here; a board
// left behind would break the next check that a name is still free.
class PasteboardTest : public testing_support::AppTest {
protected:
    void TearDown() override { ui::Pasteboard::resetForTesting(); }
};

} // namespace

TEST_F(PasteboardTest, NamedPasteboardLivesUntilRemoved)
{
    // The second argument says whether to create a missing board; with false an unknown name gives
    // null.
    EXPECT_EQ(ui::Pasteboard::withName("com.quillo", false), nullptr);
    auto* board = ui::Pasteboard::withName("com.quillo", true);
    ASSERT_NE(board, nullptr);
    board->setData("com.quillo.image_name", { 'a', 'b' });
    EXPECT_EQ(ui::Pasteboard::withName("com.quillo", false), board);
    EXPECT_EQ(board->data("com.quillo.image_name"), (std::vector<std::uint8_t> { 'a', 'b' }));
    EXPECT_FALSE(board->data("public.jpeg").has_value());

    // The test has only a plain pointer to the board, so it is not used again after the removal.
    ui::Pasteboard::removePasteboardWithName("com.quillo");
    EXPECT_FALSE(ui::Pasteboard::exists("com.quillo"));
    EXPECT_EQ(ui::Pasteboard::withName("com.quillo", false), nullptr);
    // Removing what is not there does nothing; a new one starts empty.
    ui::Pasteboard::removePasteboardWithName("com.quillo");
    EXPECT_TRUE(ui::Pasteboard::withName("com.quillo", true)->types().empty());
    // The general pasteboard is not a named one.
    ui::Pasteboard::general().setData("public.jpeg", { 1 });
    ui::Pasteboard::removePasteboardWithName(ui::Pasteboard::general().name());
    EXPECT_TRUE(ui::Pasteboard::general().data("public.jpeg").has_value());
    EXPECT_EQ(ui::Pasteboard::withName("", true), nullptr);
}

TEST(RandomTest, SeededSourceRepeatsAndStaysInRange)
{
    auto& random = ui::Random::shared();
    auto draw = [&] {
        std::vector<std::uint32_t> values;
        for (int i = 0; i < 50; ++i)
            values.push_back(random.uniform(7));
        return values;
    };
    random.seed(42);
    // Two runs of 50 draws after the same seed have to match value for value.
    auto first = draw();
    random.seed(42);
    EXPECT_EQ(draw(), first);
    for (auto v : first)
        EXPECT_LT(v, 7u);
    // No number lies below 0, so a bound of 0 has to be handled apart and gives 0.
    EXPECT_EQ(random.uniform(0), 0u);
    EXPECT_EQ(random.uniform(1), 0u);

    // Every value comes up about equally often.
    std::array<int, 10> counts {};
    random.seed(7);
    for (int i = 0; i < 100000; ++i)
        ++counts[random.uniform(10)];
    // Each value is expected 10000 times, with a standard deviation of about 95, so the margin of
    // 500 is over five deviations. The fixed seed makes the counts the same on every run.
    for (int count : counts) {
        EXPECT_GT(count, 9500);
        EXPECT_LT(count, 10500);
    }
    // The source is shared by the process; without this, later users would go on from the fixed
    // sequence.
    random.reseedFromSystem();
}
