// X's recorded-zoom family: the zoom track on disk, whether it asks for a render, a movie's
// orientation code and size class, and the render that is refused until it is built.
#include "camera/engine/XRecordedZoom.h"
#include "core/persistence/DBImage.h"
#include "platform/foundation/PropertyList.h"
#include "platform/media/MovieInfo.h"
#include "tests/camera/engine/QueueFixture.h"
#include "tests/support/MovieFixture.h"

namespace {

using namespace testing_support::engine;
using foundation::Value;

class XRecordedZoomTest : public QueueTest { };

Value track(std::initializer_list<double> zooms)
{
    Value values = Value::array();
    double time = 0;
    for (double zoom : zooms) {
        Value entry = Value::dictionary();
        entry.set("time", Value(time));
        entry.set("zoom", Value(zoom));
        values.append(entry);
        time += 0.5;
    }
    return values;
}

TEST_F(XRecordedZoomTest, ZoomProcessingIsNeededBeyondATenth)
{
    const struct {
        char const* what;
        Value values;
        bool needed;
    } kCases[] = {
        { "1.1 exactly", track({ 1.0, 1.1 }), false },
        { "0.9 exactly", track({ 0.9, 1.0 }), false },
        { "just above 1.1", track({ 1.0, 1.1001 }), true },
        { "below 0.9", track({ 0.89 }), true },
        { "empty", Value::array(), false },
        { "nil", Value(), false },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(core::X::isZoomProcessingNeeded(c.values), c.needed) << c.what;
}

TEST_F(XRecordedZoomTest, TheTrackIsStoredAndReadBackOrRefused)
{
    std::string const name = "IMG_26121900000001.jpg";
    EXPECT_TRUE(x->loadVideoZoomValues(name).isNull()) << "no file";
    auto values = track({ 1.0, 2.0, 1.5 });
    ASSERT_TRUE(x->saveVideoZoomValues(values, "IMG_26121900000001.mov"));
    auto path = foundation::joinPath(foundation::joinPath(caches(), name), "zoomValues.arr");
    ASSERT_TRUE(foundation::fileExists(path));
    EXPECT_EQ(x->loadVideoZoomValues(name), values);

    const struct {
        char const* what;
        std::string text;
    } kBroken[] = {
        { "not a property list", "zoom" },
        { "a dictionary", foundation::writePropertyList(Value::dictionary()) },
        { "an entry without a zoom", foundation::writePropertyList(Value(Value::Array { Value(Value::Dictionary { { "time", Value(1.0) } }) })) },
        { "a zoom that is text", foundation::writePropertyList(Value(Value::Array { Value(Value::Dictionary {
                                     { "time", Value(1.0) }, { "zoom", Value("2") } }) })) },
    };
    for (auto const& c : kBroken) {
        ASSERT_TRUE(foundation::writeFile(path, c.text).has_value());
        EXPECT_TRUE(x->loadVideoZoomValues(name).isNull()) << c.what;
    }
}

TEST_F(XRecordedZoomTest, OrientationCodeOfEachTurn)
{
    const struct {
        int rotation;
        int code;
    } kCases[] = { { 0, 4 }, { 90, 1 }, { 180, 3 }, { 270, 2 } };
    for (auto const& c : kCases) {
        auto path = foundation::joinPath(home.temporary(), "turn" + std::to_string(c.rotation) + ".mov");
        testing_support::writeMovie(path, { 64, 48, 3, c.rotation });
        auto movie = media::MovieInfo::open(path);
        ASSERT_TRUE(movie.has_value());
        EXPECT_EQ(core::X::orientationForTrack(movie.value()), c.code) << c.rotation;
    }
}

TEST_F(XRecordedZoomTest, VideoSizeIndexEitherWayUp)
{
    auto high = x->getHighQualityVideoSize();
    auto medium = x->getMediumQualityVideoSize();
    auto low = x->getLowQualityVideoSize();
    const struct {
        geometry::Size size;
        int index;
    } kCases[] = {
        { high, 1 },
        { { high.height, high.width }, 1 },
        { medium, 2 },
        { { low.height, low.width }, 3 },
        { { 123, 45 }, 0 },
    };
    for (auto const& c : kCases) {
        auto image = DBImage::create();
        image->setImgWidth(int(c.size.width));
        image->setImgHeight(int(c.size.height));
        EXPECT_EQ(x->getVideoSizeIndex(*image), c.index) << c.size.width << "x" << c.size.height;
    }
}

class Caller : public core::X::RenderingCaller {
public:
    int ok = 0, failed = 0;
    void renderingDidFinishOK() override { ++ok; }
    void renderingDidFinishFailed() override { ++failed; }
};

TEST_F(XRecordedZoomTest, ARenderFailsATenthOfASecondLaterAndLeavesTheMovie)
{
    auto path = inFolder("IMG_26121900000002.mov");
    testing_support::writeMovie(path, { 64, 48, 5 });
    auto before = foundation::readFile(path).value();
    auto image = DBImage::create();
    image->setImgName("IMG_26121900000002.mov");
    image->setImgFolder(folder);
    auto caller = std::make_shared<Caller>();
    x->renderVideoZoom(image, caller);
    mainLoop.advance(0.099);
    EXPECT_EQ(caller->failed, 0);
    mainLoop.advance(0.002);
    EXPECT_EQ(caller->failed, 1);
    EXPECT_EQ(caller->ok, 0);
    EXPECT_EQ(foundation::readFile(path).value(), before);

    // The caller is held weakly: one gone by then hears nothing, and nothing breaks.
    auto gone = std::make_shared<Caller>();
    x->renderVideoZoom(image, 1, gone);
    std::weak_ptr<Caller> weak = gone;
    gone.reset();
    mainLoop.advance(0.2);
    EXPECT_TRUE(weak.expired());
}

} // namespace
