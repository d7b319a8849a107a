// X's e-mail family: one photograph, several with their names and learned rates, the composer's
// results, no mail account, a video exported for the message (and one whose export fails), the
// rendering hand-off, and the slot rules.
#include <future>

#include "core/persistence/DBImage.h"
#include "platform/foundation/Log.h"
#include "platform/media/MovieInfo.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "tests/sharing/EmailFixture.h"
#include "tests/support/MovieFixture.h"

namespace {

using core::X;
using mail::MailComposeResult;
using testing_support::sharing::Caller;
using testing_support::sharing::EmailTest;

// Runs X's mail jobs from request to finish call on a main loop whose clock the tests move
// themselves. A request takes the single or the multi slot, prepares its attachments and presents
// a composer; closing that composer frees the slot, and the caller is told 0.1 s later. Because of
// that delay, the tests check the slot first, then advance 0.1 and check the count. The helper
// below reads the spinner's text and gives an empty string while there is no label.
std::string spinnerText(X& x) { return x.spinnerLabelForTesting() ? x.spinnerLabelForTesting()->text() : std::string(); }

TEST_F(EmailTest, OnePhotographOpensTheComposerWithItsBytes)
{
    auto image = photo("IMG_1.jpg", 64, 48, true);
    x->emailImage(image, caller);
    // The slot is taken inside the call itself, before the loop has moved.
    EXPECT_EQ(x->singleJobDbImageForTesting(), image);
    // Two steps of 0.01 separate the stages: the spinner text is checked after the first, the
    // composer after the second.
    mainLoop.advance(0.01);
    EXPECT_EQ(spinnerText(*x), "Preparing to send E-mail");
    mainLoop.advance(0.01);
    ASSERT_NE(composer(), nullptr);
    ASSERT_EQ(composer()->attachments().size(), 1u);
    EXPECT_EQ(composer()->attachments()[0].fileName, "Photo.jpg");
    EXPECT_EQ(composer()->attachments()[0].mimeType, "image/jpeg");
    // Byte equality with the file shows that an upright photograph is attached as it is, not
    // encoded again.
    EXPECT_EQ(composer()->attachments()[0].bytes().value(), foundation::readFile(originalPath("IMG_1.jpg")).value());
    EXPECT_EQ(composer()->messageBody(), "\n");
    EXPECT_EQ(screens->m_root->modalViewController(), composer());
}

TEST_F(EmailTest, TheComposersResultsShowTheirTextsAndEndTheJob)
{
    struct Case {
        MailComposeResult result;
        std::string text;
        // Seconds the result text stays up, counted from the moment the composer closes.
        double hold;
    };
    // Saved and Cancelled share one text and one hold, so keeping a draft looks to the user like a
    // cancelled message.
    Case const cases[] = {
        { MailComposeResult::Failed, "Problem with sending E-mail!\nPlease check your mail settings.", 2.5 },
        { MailComposeResult::Sent, "E-mail is being sent", 2.0 },
        { MailComposeResult::Cancelled, "E-mail Sending was canceled", 1.0 },
        { MailComposeResult::Saved, "E-mail Sending was canceled", 1.0 },
    };
    int n = 0;
    for (auto const& c : cases) {
        // A new Caller per pass starts the count at 0 and makes times[0] this pass's finish call.
        caller = std::make_shared<Caller>();
        auto image = photo("IMG_" + std::to_string(++n) + ".jpg", 32, 32, true);
        x->emailImage(image, caller);
        mainLoop.advance(0.02);
        auto* shown = composer();
        ASSERT_NE(shown, nullptr);
        if (c.result == MailComposeResult::Failed) {
            // A server that is not there.
            mail::MailAccount::current().smtpURL = "smtp://127.0.0.1:1";
            // Limits how long the send attempt may take before it counts as failed.
            mail::MailAccount::current().timeoutSeconds = 5;
            shown->toField().insertText("anne@example.org");
            ASSERT_TRUE(shown->tapButton("Send"));
        } else if (c.result == MailComposeResult::Sent) {
            // The Failed pass before this one left an unreachable server in the shared account, so
            // the default account is put back before sending.
            mail::MailAccount::current() = mail::MailAccount {};
            ASSERT_TRUE(shown->tapButton("Send"));
        } else {
            ASSERT_TRUE(shown->tapButton("Cancel"));
            // Cancel does not close the composer by itself; the draft question that follows has to
            // be answered too.
            ASSERT_TRUE(shown->tapButton(c.result == MailComposeResult::Saved ? "Save Draft" : "Delete Draft"));
        }
        // The composer goes away during this wait, so shown must not be used after it.
        ASSERT_TRUE(mainLoop.loop().runUntil([&] { return composer() == nullptr; }));
        // Taken before the clock is moved again, because the 0.1 s delay and the hold below are
        // both measured from here.
        double closed = foundation::currentTime();
        EXPECT_EQ(spinnerText(*x), c.text);
        EXPECT_FALSE(x->spinnerIndicatorForTesting()->isAnimating());
        EXPECT_EQ(x->singleJobDbImageForTesting(), nullptr);
        EXPECT_EQ(screens->m_root->modalViewController(), nullptr);
        // Brackets the finish call: not yet made at 0.05 s, made once by 0.10 s.
        mainLoop.advance(0.05);
        EXPECT_EQ(caller->emails(), 0);
        mainLoop.advance(0.05);
        ASSERT_EQ(caller->emails(), 1);
        EXPECT_NEAR(caller->times[0] - closed, 0.1, 1e-9);
        // Stops 0.01 s short of the hold. For Failed, 0.1 + 2.39 = 2.49 s and the spinner is still
        // up; the next step leads to 3.51 s, which leaves a full second beyond the hold for it to
        // go away.
        mainLoop.advance(c.hold - 0.1 - 0.01);
        EXPECT_TRUE(x->isSpinnerAnimating()) << c.text;
        mainLoop.advance(0.02 + 1.0);
        EXPECT_FALSE(x->isSpinnerAnimating()) << c.text;
        // A further second shows that the spinner's end does not bring a second finish call.
        mainLoop.advance(1.0);
        EXPECT_EQ(caller->emails(), 1);
    }
    mail::MailAccount::current() = mail::MailAccount {};
}

// Mixes upright photographs with one that is not, so that both preparation rates get learned in a
// single job. The unselected record stands second in the list to show that it is dropped before
// numbering: the three others still become Photo0, Photo1 and Photo2 without a gap.
TEST_F(EmailTest, ThreePhotographsTwoUprightNamedInOrderWithTheirRates)
{
    auto a = photo("IMG_a.jpg", 64, 48, true, 10);
    auto b = photo("IMG_b.jpg", 48, 64, false, 90);
    auto c = photo("IMG_c.jpg", 80, 40, true, 200);
    auto unselected = photo("IMG_d.jpg", 16, 16, true);
    unselected->setSelected(false);
    std::vector<double> quick, slow;
    // A measured rate cannot be negative, so -1 tells an untouched setting from one the job has
    // written.
    x->setSetting(foundation::Value(-1.0), std::string("prepareImageQuickTimePer1MPix"));
    x->setSetting(foundation::Value(-1.0), std::string("prepareImageTimePer1MPix"));
    x->emailImages({ a, unselected, b, c }, caller);
    EXPECT_TRUE(x->isMultiJobTakenForTesting());
    EXPECT_EQ(spinnerText(*x), "Preparing to send E-mail");
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return composer() != nullptr; }));
    auto const& attachments = composer()->attachments();
    ASSERT_EQ(attachments.size(), 3u);
    std::string const names[] = { "Photo0.jpg", "Photo1.jpg", "Photo2.jpg" };
    std::string const files[] = { "IMG_a.jpg", "IMG_b.jpg", "IMG_c.jpg" };
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(attachments[k].fileName, names[k]);
        EXPECT_EQ(attachments[k].mimeType, "image/jpeg");
        // The files are read after the job, so for IMG_b.jpg the attachment is compared with the
        // file as the job left it.
        EXPECT_EQ(attachments[k].bytes().value(), foundation::readFile(originalPath(files[k])).value());
    }
    // Each rate was written: none is the -1 put there first, and both are real numbers.
    EXPECT_GE(x->getSetting("prepareImageQuickTimePer1MPix").doubleValue(), 0);
    EXPECT_GE(x->getSetting("prepareImageTimePer1MPix").doubleValue(), 0);
    EXPECT_EQ(b->imgFixedOrientation(), 1); // turned upright on the way
    EXPECT_EQ(composer()->messageBody(), "\n");
    EXPECT_TRUE(x->isMultiJobTakenForTesting()); // until the composer closes
}

// The record of IMG_b.jpg stays while its file is gone. Unlike an unselected photograph, one that
// fails to load keeps its number, so the attachments are Photo0 and Photo2, and the log carries
// the missing name.
TEST_F(EmailTest, AnUnreadablePhotographIsLeftOutAndNamed)
{
    auto a = photo("IMG_a.jpg", 32, 32, true);
    auto b = photo("IMG_b.jpg", 32, 32, true);
    auto c = photo("IMG_c.jpg", 32, 32, true);
    ASSERT_TRUE(foundation::removeItem(originalPath("IMG_b.jpg")).has_value());
    // Must exist before the job starts, or the message about the missing file would not be
    // captured.
    foundation::LogCapture log;
    x->emailImages({ a, b, c }, caller);
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return composer() != nullptr; }));
    ASSERT_EQ(composer()->attachments().size(), 2u);
    EXPECT_EQ(composer()->attachments()[0].fileName, "Photo0.jpg");
    EXPECT_EQ(composer()->attachments()[1].fileName, "Photo2.jpg");
    EXPECT_TRUE(log.contains("IMG_b.jpg"));
}

// Covers both entry points. The single job takes its slot, then alerts and gives it back once the
// loop has run; the multi request alerts within the call. Both tell the caller after the usual
// delay, so the shared count goes from 1 to 2.
TEST_F(EmailTest, NoMailAccountAlertsEndsTheJobAndTellsTheCaller)
{
    auto profile = ui::DeviceProfile {};
    profile.canSendMail = false;
    ui::Device::current().configure(profile);
    auto a = photo("IMG_a.jpg", 32, 32, true);

    x->emailImage(a, caller);
    mainLoop.advance(0.02);
    ASSERT_NE(ui::AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(ui::AlertView::visibleAlert()->title(), "");
    EXPECT_EQ(ui::AlertView::visibleAlert()->message(), "Please configure your email account.");
    EXPECT_EQ(composer(), nullptr);
    EXPECT_EQ(x->singleJobDbImageForTesting(), nullptr);
    mainLoop.advance(0.1);
    EXPECT_EQ(caller->emails(), 1);

    // Removes the first alert, so that the check below can only be met by one the second request
    // raised.
    ui::AlertView::resetForTesting();
    x->emailImages({ a }, caller);
    EXPECT_FALSE(x->isMultiJobTakenForTesting()); // no slot taken
    ASSERT_NE(ui::AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(ui::AlertView::visibleAlert()->message(), "Please configure your email account.");
    mainLoop.advance(0.1);
    EXPECT_EQ(caller->emails(), 2);
    EXPECT_EQ(composer(), nullptr);
}

// The count of the fixture's caller grows by one for each request refused at once: 1 for the empty
// array, 2 for the busy single slot, 3 for the busy multi slot. These calls come without any
// delay. The accepted jobs report to first and multi instead, which shows that a refused request
// does not replace a running job's caller.
TEST_F(EmailTest, SlotRules)
{
    auto a = photo("IMG_a.jpg", 32, 32, true);
    // No caller: nothing at all.
    x->emailImage(a, std::weak_ptr<X::ExportJobCaller> {});
    x->emailImages({ a }, std::weak_ptr<X::ExportJobCaller> {});
    EXPECT_EQ(x->singleJobDbImageForTesting(), nullptr);
    EXPECT_FALSE(x->isMultiJobTakenForTesting());

    // An empty array ends at once.
    x->emailImages({}, caller);
    EXPECT_EQ(caller->emails(), 1);

    // A busy single slot ends the second request at once; the first job's caller is still the one told.
    auto first = std::make_shared<Caller>();
    x->emailImage(a, first);
    x->emailImage(a, caller);
    EXPECT_EQ(caller->emails(), 2);
    mainLoop.advance(0.02);
    ASSERT_NE(composer(), nullptr);

    // A busy multi slot likewise, while a multi job runs beside the single one.
    auto multi = std::make_shared<Caller>();
    x->emailImages({ a }, multi);
    EXPECT_TRUE(x->isMultiJobTakenForTesting());
    x->emailImages({ a }, caller);
    EXPECT_EQ(caller->emails(), 3);

    // Closing the single job's composer clears only the single slot.
    auto* single = dynamic_cast<mail::MailComposeViewController*>(x->mailComposerForTesting(X::JobSlot::Single));
    ASSERT_NE(single, nullptr);
    ASSERT_TRUE(single->tapButton("Cancel"));
    ASSERT_TRUE(single->tapButton("Delete Draft"));
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return x->singleJobDbImageForTesting() == nullptr; }));
    EXPECT_TRUE(x->isMultiJobTakenForTesting());
    mainLoop.advance(0.1);
    EXPECT_EQ(first->emails(), 1);
    // The multi job has not ended, and closing the other job's composer must not report it.
    EXPECT_EQ(multi->emails(), 0);
    EXPECT_EQ(caller->emails(), 3);
    // The multi job still reaches its own composer after the single one has closed.
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return x->mailComposerForTesting(X::JobSlot::Multi) != nullptr; }));
}

TEST_F(EmailTest, AVideoIsExportedAtMediumSizeAndAttached)
{
    testing_support::MovieFrames frames;
    frames.width = 640;
    frames.height = 480;
    frames.frames = 6;
    testing_support::writeMovie(originalPath("IMG_v.mov"), frames);
    auto video = photo("IMG_v.jpg", 640, 480, true);
    // photo() made a JPEG and its record; the record is now pointed at the movie written above and
    // given a duration. Six frames in 0.24 s is 0.04 s a frame.
    video->setImgName("IMG_v.mov");
    video->setImgVideoDuration(0.24f);
    ASSERT_TRUE(video->save());
    int started = 0, finished = 0;
    // The hooks hold references to these two counters, so both calls have to come before the test
    // returns.
    x->setBackgroundTaskHooks([&] { ++started; }, [&] { ++finished; });
    x->emailImage(video, caller);
    mainLoop.advance(0.02);
    EXPECT_EQ(started, 1);
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return composer() != nullptr; }, 60));
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(composer()->attachments().size(), 1u);
    EXPECT_EQ(composer()->attachments()[0].fileName, "Video.mov");
    EXPECT_EQ(composer()->attachments()[0].mimeType, "video/quicktime");
    // The name is appended without a separator, so this relies on temporaryDirectory() ending in a
    // slash.
    auto exported = foundation::AppPaths::shared().temporaryDirectory() + "export.mov";
    auto info = media::MovieInfo::open(exported);
    ASSERT_TRUE(info.has_value());
    // 640 x 480 scaled by 3/4 gives 480 x 360, so the shape is kept.
    EXPECT_EQ(info.value().naturalSize().width, 480);
    EXPECT_EQ(info.value().naturalSize().height, 360);
    EXPECT_EQ(composer()->attachments()[0].bytes().value(), foundation::readFile(exported).value());
}

TEST_F(EmailTest, AVideoThatCannotBeExportedAlertsAndEndsTheJob)
{
    // The movie is written before photo() has made the folder, so it is made here; "x" only serves
    // to derive the parent path and no such file is created.
    ASSERT_TRUE(foundation::createDirectory(foundation::deletingLastPathComponent(originalPath("x"))).has_value());
    ASSERT_TRUE(foundation::writeFile(originalPath("IMG_bad.mov"), std::string_view("not a movie")).has_value());
    auto video = photo("IMG_bad.jpg", 64, 48, true);
    video->setImgName("IMG_bad.mov");
    video->setImgVideoDuration(2.0f);
    ASSERT_TRUE(video->save());
    x->emailImage(video, caller);
    mainLoop.advance(0.02);
    ASSERT_TRUE(mainLoop.loop().runUntil([&] { return ui::AlertView::visibleAlert() != nullptr; }, 30));
    EXPECT_EQ(composer(), nullptr);
    // The slot is already free while the alert is still showing; the caller hears of it 0.1 s
    // later.
    EXPECT_EQ(x->singleJobDbImageForTesting(), nullptr);
    mainLoop.advance(0.1);
    EXPECT_EQ(caller->emails(), 1);
}

// The render callback only counts, so the job stays parked until the test reports an outcome
// itself. After success it goes on to export and compose, though needsRendering would still say
// true; after failure it frees the slot without a composer. Both ways end with one finish call.
TEST_F(EmailTest, ARenderingFirstThenTheJobGoesOnOrEnds)
{
    testing_support::MovieFrames frames;
    frames.width = 320;
    frames.height = 240;
    frames.frames = 4;
    testing_support::writeMovie(originalPath("IMG_r.mov"), frames);
    for (bool ok : { true, false }) {
        caller = std::make_shared<Caller>();
        auto video = photo("IMG_r.jpg", 320, 240, true);
        video->setImgName("IMG_r.mov");
        video->setImgVideoDuration(0.16f);
        int renders = 0;
        X::VideoZoomRendering rendering;
        rendering.needsRendering = [](core::persistence::DBImage const&) { return true; };
        rendering.render = [&](std::shared_ptr<core::persistence::DBImage> const&) { ++renders; };
        x->setVideoZoomRendering(rendering);
        x->emailImage(video, caller);
        EXPECT_EQ(renders, 1);
        // More than twice the 0.02 s in which a photograph reaches its composer, so a job that did
        // not wait would show up here.
        mainLoop.advance(0.05);
        EXPECT_EQ(composer(), nullptr); // waits for the rendering
        if (ok) {
            x->renderingDidFinishOK();
            EXPECT_EQ(spinnerText(*x), "Preparing to send E-mail");
            mainLoop.advance(0.03);
            ASSERT_TRUE(mainLoop.loop().runUntil([&] { return composer() != nullptr; }, 60));
            ASSERT_EQ(composer()->attachments().size(), 1u);
            EXPECT_EQ(composer()->attachments()[0].fileName, "Video.mov");
            // Opening the composer does not finish the job; closing it does.
            EXPECT_EQ(caller->emails(), 0);
            auto* shown = composer();
            ASSERT_TRUE(shown->tapButton("Cancel"));
            ASSERT_TRUE(shown->tapButton("Delete Draft"));
            ASSERT_TRUE(mainLoop.loop().runUntil([&] { return composer() == nullptr; }));
        } else {
            x->renderingDidFinishFailed();
        }
        EXPECT_EQ(x->singleJobDbImageForTesting(), nullptr);
        mainLoop.advance(0.1);
        EXPECT_EQ(caller->emails(), 1);
    }
    // The stored callback refers to renders, a local of the last pass that is gone by now, so it
    // is replaced.
    x->setVideoZoomRendering({});
}

} // namespace
