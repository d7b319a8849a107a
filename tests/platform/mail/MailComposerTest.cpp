// The composer stand-in: typed fields and tapped buttons, Send into the outbox (with and without
// a server on 127.0.0.1), refusals and dropped lines, Save Draft, no mail account, its screen.
#include "platform/mail/MailComposer.h"

#include <array>

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/graphics/PngCodec.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextField.h"
#include "tests/platform/mail/MailTestSupport.h"
#include "tests/platform/mail/SmtpServer.h"
#include "tests/support/TestSupport.h"

using mail::MailComposeResult;
using mail::MailComposeViewController;
using testing_support::mail::SmtpServer;

namespace {

// Holds the last result and counts the calls. The count is what waitForResult() watches, so a
// recorder that has already been called cannot be used to wait for a second message.
struct Recorder : mail::MailComposeViewControllerDelegate {
    int calls = 0;
    MailComposeResult result = MailComposeResult::Cancelled;
    std::optional<foundation::Error> error;
    bool onMain = false;
    void mailComposeControllerDidFinishWithResult(MailComposeViewController&, MailComposeResult r,
        std::optional<foundation::Error> const& e) override
    {
        ++calls;
        result = r;
        error = e;
        // The installed loop is asked for first, so the thread question is put only when there is
        // a main loop.
        onMain = foundation::RunLoop::mainIfInstalled() && foundation::isMainThread();
    }
};

// The account and the device profile are reached through current() and outlive a single test, so
// both are put back to their defaults before and after each one. A test may change them freely
// without cleaning up.
class MailComposerTest : public testing_support::AppTest {
protected:
    void SetUp() override
    {
        mail::MailAccount::current() = mail::MailAccount {};
        ui::Device::current().configure(ui::DeviceProfile {});
    }
    void TearDown() override
    {
        mail::MailAccount::current() = mail::MailAccount {};
        ui::Device::current().configure(ui::DeviceProfile {});
    }
    // The composer reports to whatever recorder is in place at this moment, so a test that wants a
    // new recorder must assign it before calling this. Each message starts with an empty subject,
    // a body of one newline and one attachment.
    std::shared_ptr<MailComposeViewController> composer()
    {
        auto c = MailComposeViewController::create();
        c->setMailComposeDelegate(recorder);
        c->setSubject("");
        c->setMessageBody("\n", false);
        // The bytes include a zero, values above 0x7f and a CR LF pair, which handling them as
        // text would cut short or change.
        c->addAttachmentData({ 0xff, 0xd8, 0xff, 0xd9, 0x00, 0x0d, 0x0a }, "image/jpeg", "Photo.jpg");
        return c;
    }
    // Turns the main loop until the delegate has been called. The answer is asserted by the tests,
    // since the recorder's fields still hold their starting values if no call came.
    bool waitForResult()
    {
        return mainLoop.loop().runUntil([&] { return recorder->calls > 0; });
    }
    // A folder that cannot be listed counts as empty, so this can be asked before anything has
    // been sent.
    std::vector<std::string> outbox()
    {
        auto listed = foundation::listDirectory(MailComposeViewController::outboxDirectory());
        return listed.has_value() ? listed.value() : std::vector<std::string> {};
    }
    // There is no fallback here as there is in outbox(): the name should be one that outbox() has
    // just listed.
    std::string outboxFile(std::string const& name)
    {
        return foundation::readTextFile(foundation::joinPath(MailComposeViewController::outboxDirectory(), name)).value();
    }
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(MailComposerTest, SendWithoutAServerWritesTheOutboxAndIsSent)
{
    auto c = composer();
    c->toField().insertText("anne@example.org");
    // The line break tries to start a second header. CR and LF each become a space, which is why
    // the subject expected below has two spaces before "Bcc:" and the message has no bcc header.
    c->subjectField().insertText("Grüße\r\nBcc: x@example.org");
    ASSERT_TRUE(c->tapButton("Send"));
    // The loop has not turned since the first tap, so that send is still under way and the second
    // tap is turned down; the single call counted below confirms it.
    EXPECT_FALSE(c->tapButton("Send")); // busy
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(recorder->calls, 1);
    EXPECT_EQ(recorder->result, MailComposeResult::Sent);
    EXPECT_TRUE(recorder->onMain);
    auto files = outbox();
    ASSERT_EQ(files.size(), 1u);
    // The file is named by the message id, which ties the composer to what it wrote.
    EXPECT_EQ(files[0], c->lastMessageId());
    auto parsed = testing_support::mail::parseWithPython(
        foundation::joinPath(MailComposeViewController::outboxDirectory(), files[0]), home.path());
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.header("from"), mail::MailAccount::kDefaultAddress);
    EXPECT_EQ(parsed.header("to"), "anne@example.org");
    EXPECT_EQ(parsed.headerCount("subject"), 1u);
    EXPECT_EQ(parsed.headerCount("bcc"), 0u);
    EXPECT_EQ(parsed.header("subject"), "Grüße  Bcc: x@example.org");
    // The body is part 0 and the attachment part 1.
    ASSERT_EQ(parsed.parts.size(), 2u);
    EXPECT_EQ(parsed.parts[1].fileName, "Photo.jpg");
    // The length is given because the fifth byte is zero; without it the string would end after
    // four bytes.
    EXPECT_EQ(parsed.parts[1].bytes, std::string("\xff\xd8\xff\xd9\x00\x0d\x0a", 7));
}

TEST_F(MailComposerTest, TheServerReceivesTheOutboxBytesUnchanged)
{
    SmtpServer server(SmtpServer::Mode::Accept);
    // The server has to exist first, as its address is known only from url(). Without such an
    // address the message goes to the outbox alone, as in the test before.
    mail::MailAccount::current().smtpURL = server.url();
    // A display name belongs in the message but not in the envelope: MAIL FROM carries only the
    // part in angle brackets.
    mail::MailAccount::current().address = "Kamera <camera@example.org>";
    auto c = composer();
    // A body line that starts with a dot must come through the dot-stuffing whole.
    c->bodyField().setText(".hidden\n..two\n");
    c->toField().insertText("anne@example.org, Bob <bob@example.net>");
    ASSERT_TRUE(c->tapButton("Send"));
    ASSERT_TRUE(waitForResult());
    // Wait for the server to finish before reading what it collected.
    server.join();
    EXPECT_EQ(recorder->result, MailComposeResult::Sent) << (recorder->error ? recorder->error->message : "");
    auto files = outbox();
    ASSERT_EQ(files.size(), 1u);
    // Compared with the file byte for byte, so the dots added for the transfer must be gone again
    // and the line ends unchanged.
    EXPECT_EQ(server.data(), outboxFile(files[0]));
    EXPECT_EQ(server.mailFrom(), "MAIL FROM:<camera@example.org>");
    // The single To text is split at the comma, and each address gets its own RCPT TO, without the
    // name.
    ASSERT_EQ(server.recipients().size(), 2u);
    EXPECT_EQ(server.recipients()[0], "RCPT TO:<anne@example.org>");
    EXPECT_EQ(server.recipients()[1], "RCPT TO:<bob@example.net>");
}

TEST_F(MailComposerTest, ARefusalOrADroppedLineIsFailedAndTheMessageStays)
{
    for (auto mode : { SmtpServer::Mode::RefuseRecipient, SmtpServer::Mode::DropDuringData }) {
        // The recorder of the first pass has already counted a call, so waitForResult() would
        // return at once in the second.
        recorder = std::make_shared<Recorder>();
        SmtpServer server(mode);
        mail::MailAccount::current().smtpURL = server.url();
        // The outbox is not emptied between the passes: it holds 0 messages before the first and 1
        // before the second, so only the growth by one is checked.
        auto before = outbox().size();
        auto c = composer();
        c->toField().insertText("anne@example.org");
        ASSERT_TRUE(c->tapButton("Send"));
        ASSERT_TRUE(waitForResult());
        server.join();
        EXPECT_EQ(recorder->result, MailComposeResult::Failed);
        ASSERT_TRUE(recorder->error.has_value());
        // 550 is the server's reply code to the refused recipient; a dropped connection brings no
        // such reply to look for.
        if (mode == SmtpServer::Mode::RefuseRecipient) {
            EXPECT_NE(recorder->error->message.find("550"), std::string::npos) << recorder->error->message;
        }
        EXPECT_EQ(outbox().size(), before + 1);
    }
}

TEST_F(MailComposerTest, AnAddressThatWouldBreakAHeaderFailsAndWritesNothing)
{
    auto c = composer();
    // Unlike the subject, where a line break is turned into spaces, a recipient with one stops the
    // message before the outbox is written.
    c->toField().insertText("anne@example.org\nBcc: x@example.org");
    ASSERT_TRUE(c->tapButton("Send"));
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(recorder->result, MailComposeResult::Failed);
    EXPECT_TRUE(outbox().empty());
}

TEST_F(MailComposerTest, AnUnwritableOutboxIsFailedNeverSent)
{
    // A file where the folder should be: nothing can be written there, root or not.
    ASSERT_TRUE(foundation::writeFile(MailComposeViewController::outboxDirectory(), std::string_view("x")).has_value());
    auto c = composer();
    ASSERT_TRUE(c->tapButton("Send"));
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(recorder->result, MailComposeResult::Failed);
    // The file standing in the way is neither replaced nor written to.
    EXPECT_EQ(foundation::readTextFile(MailComposeViewController::outboxDirectory()).value(), "x");
}

TEST_F(MailComposerTest, CancelOffersDeleteAndSaveDraft)
{
    auto c = composer();
    EXPECT_FALSE(c->tapButton("Save Draft")); // hidden until Cancel
    // Cancel only opens the choice; the delegate hears nothing until one of the draft buttons is
    // tapped.
    ASSERT_TRUE(c->tapButton("Cancel"));
    ASSERT_TRUE(c->tapButton("Delete Draft"));
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(recorder->result, MailComposeResult::Cancelled);
    EXPECT_TRUE(outbox().empty());

    // A new recorder before the second composer, because the first one's count would end the wait
    // early.
    recorder = std::make_shared<Recorder>();
    auto d = composer();
    d->subjectField().insertText("Later");
    ASSERT_TRUE(d->tapButton("Cancel"));
    ASSERT_TRUE(d->tapButton("Save Draft"));
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(recorder->result, MailComposeResult::Saved);
    auto drafts = foundation::listDirectory(MailComposeViewController::draftsDirectory()).value();
    ASSERT_EQ(drafts.size(), 1u);
    // Drafts are named by message id too, just as sent messages are.
    EXPECT_EQ(drafts[0], d->lastMessageId());
    auto parsed = testing_support::mail::parseWithPython(
        foundation::joinPath(MailComposeViewController::draftsDirectory(), drafts[0]), home.path());
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.header("subject"), "Later");
    EXPECT_TRUE(outbox().empty());
}

// The profile is changed as a copy and takes effect through configure(). create() then returns
// null, so a caller has to check for it or ask canSendMail() first.
TEST_F(MailComposerTest, NoMailAccountMakesNoComposer)
{
    auto profile = ui::DeviceProfile {};
    profile.canSendMail = false;
    ui::Device::current().configure(profile);
    EXPECT_FALSE(MailComposeViewController::canSendMail());
    EXPECT_EQ(MailComposeViewController::create(), nullptr);
}

TEST_F(MailComposerTest, TheAccountComesFromTheProfileAndTheCommandLine)
{
    ASSERT_TRUE(foundation::writeFile(foundation::joinPath(home.path(), "device.plist"),
        std::string_view("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>mailAddress</key><string>me@example.org</string>"
                         "<key>smtpURL</key><string>smtp://127.0.0.1:2525</string></dict></plist>"))
                    .has_value());
    // With no arguments both values come from device.plist in the given folder.
    auto account = mail::MailAccount::load(home.path(), {});
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account.value().address, "me@example.org");
    EXPECT_EQ(account.value().smtpURL, "smtp://127.0.0.1:2525");
    // The same file is read again, but the address after --smtp wins over its smtpURL.
    auto overridden = mail::MailAccount::load(home.path(), { "--smtp", "smtps://mail.example.org" });
    ASSERT_TRUE(overridden.has_value());
    EXPECT_EQ(overridden.value().smtpURL, "smtps://mail.example.org");
    // An http address is an error, as is --smtp with nothing after it; neither falls back to the
    // address in the file.
    EXPECT_FALSE(mail::MailAccount::load(home.path(), { "--smtp", "http://x" }).has_value());
    EXPECT_FALSE(mail::MailAccount::load(home.path(), { "--smtp" }).has_value());
}

TEST_F(MailComposerTest, TheScreenIsDrawn)
{
    auto c = composer();
    c->addAttachmentData({ 1, 2, 3 }, "video/quicktime", "Video.mov");
    c->toField().insertText("anne@example.org");
    c->subjectField().insertText("Holiday");
    c->bodyField().setText("Two pictures from today.");
    auto path = foundation::joinPath(testing_support::testOutputDirectory(), "mail_composer.png");
    // This picture is written for people to look at; the checks below use a second rendering kept
    // in memory.
    ASSERT_TRUE(ui::Renderer::renderToPNG(*c->view(), path).has_value());
    auto image = ui::Renderer::render(*c->view());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 640);
    // Pixels lie in memory as blue, green, red, so they are picked in reverse to give red first.
    // Rows are stepped by bytesPerRow, which need not equal four times the width; (600, 150) is at
    // 150 rows plus 2400 bytes.
    auto probe = [&](int x, int y) {
        auto const* p = image->bytes() + static_cast<std::size_t>(y) * image->bytesPerRow() + static_cast<std::size_t>(x) * 4;
        return std::array<int, 3> { p[2], p[1], p[0] };
    };
    EXPECT_EQ(probe(320, 4), (std::array<int, 3> { 107, 133, 168 }));   // the bar
    EXPECT_EQ(probe(600, 150), (std::array<int, 3> { 255, 255, 255 })); // the To field
    // The draft choice stays hidden until Cancel: the lower screen is the background.
    auto background = probe(320, 900);
    // Red and blue are compared with a margin of 2, where the bar and the field above must match
    // exactly.
    EXPECT_NEAR(background[0], 237, 2);
    EXPECT_NEAR(background[2], 242, 2);
    // The view is drawn again after the tap, so the second picture shows the draft choice.
    ASSERT_TRUE(c->tapButton("Cancel"));
    auto cancelPath = foundation::joinPath(testing_support::testOutputDirectory(), "mail_composer_cancel.png");
    ASSERT_TRUE(ui::Renderer::renderToPNG(*c->view(), cancelPath).has_value());
    EXPECT_FALSE(c->buttonForTesting("Save Draft")->isHidden());
}

} // namespace
