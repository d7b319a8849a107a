// The composer stand-in: its screen, its outbox and drafts, and the send on a worker.
#include "platform/mail/MailComposer.h"

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/mail/Smtp.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

namespace mail {

using foundation::Error;
using foundation::Result;

// Later sources win: the defaults, then device.plist, then --smtp, the last one if it is repeated.
// A missing plist leaves the defaults, while one that cannot be read is an error.
Result<MailAccount> MailAccount::load(std::string const& home, std::vector<std::string> const& options)
{
    MailAccount account;
    std::string plist = foundation::joinPath(home, "device.plist");
    if (foundation::fileExists(plist)) {
        auto read = foundation::readPropertyListFile(plist);
        if (!read.has_value())
            return read.release_error();
        if (auto const* address = read.value().get("mailAddress"))
            account.address = address->stringValue();
        if (auto const* url = read.value().get("smtpURL"))
            account.smtpURL = url->stringValue();
    }
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i] == "--smtp") {
            if (i + 1 == options.size())
                return Error::make("mail", 4, "--smtp needs a URL");
            // Steps over the value as well, so the URL is not itself examined as an option.
            account.smtpURL = options[++i];
        }
    }
    // Checked after both sources, so it covers the plist and the option alike. An empty URL
    // passes, as it means no server. The prefix must stand at position 0 and in lower case.
    if (!account.smtpURL.empty() && account.smtpURL.rfind("smtp://", 0) != 0 && account.smtpURL.rfind("smtps://", 0) != 0)
        return Error::make("mail", 2, "the mail server \"" + account.smtpURL + "\" is not an smtp:// or smtps:// address");
    return account;
}

MailAccount& MailAccount::current()
{
    // One account for the whole process, with the defaults until a caller assigns to the
    // reference. load() only returns an account and does not store it here.
    static MailAccount account;
    return account;
}

bool MailComposeViewController::canSendMail() { return ui::Device::current().profile().canSendMail; }

std::shared_ptr<MailComposeViewController> MailComposeViewController::create()
{
    if (!canSendMail())
        return nullptr;
    // Uses plain new because the constructor is private and std::make_shared could not reach it.
    return std::shared_ptr<MailComposeViewController>(new MailComposeViewController());
}

std::string MailComposeViewController::outboxDirectory()
{
    return foundation::joinPath(foundation::AppPaths::shared().libraryDirectory(), "Outbox");
}

std::string MailComposeViewController::draftsDirectory()
{
    return foundation::joinPath(foundation::AppPaths::shared().libraryDirectory(), "Drafts");
}

void MailComposeViewController::setToRecipients(std::vector<std::string> const& to)
{
    // Kept in the member for a screen not yet built, and copied to the field if there is one,
    // because message() reads the fields once they exist. The other two setters do the same.
    m_to = to;
    if (m_toField) {
        std::string joined;
        for (auto const& address : to)
            joined += (joined.empty() ? "" : ", ") + address;
        m_toField->setText(joined);
    }
}

void MailComposeViewController::setSubject(std::string const& subject)
{
    m_subject = subject;
    if (m_subjectField)
        m_subjectField->setText(subject);
}

void MailComposeViewController::setMessageBody(std::string const& body, bool isHTML)
{
    (void)isHTML; // the callers send plain text
    m_body = body;
    if (m_bodyField)
        m_bodyField->setText(body);
}

void MailComposeViewController::addAttachmentData(std::vector<std::uint8_t> bytes, std::string const& mimeType,
    std::string const& fileName)
{
    m_attachments.push_back(Attachment::fromBytes(std::move(bytes), mimeType, fileName));
    // Does nothing before the screen is built; loadView() then makes the labels for the
    // attachments gathered so far.
    showAttachment(m_attachments.back());
}

void MailComposeViewController::addAttachmentFile(std::string const& path, std::string const& mimeType,
    std::string const& fileName)
{
    m_attachments.push_back(Attachment::fromFile(path, mimeType, fileName));
    showAttachment(m_attachments.back());
}

ui::TextField& MailComposeViewController::toField()
{
    // Called for its effect: m_toField is null until loadView() has run. The two accessors below
    // rely on the same.
    view();
    return *m_toField;
}

ui::TextField& MailComposeViewController::subjectField()
{
    view();
    return *m_subjectField;
}

ui::TextField& MailComposeViewController::bodyField()
{
    view();
    return *m_bodyField;
}

namespace {

// Splits at commas outside double quotes, so `"a, b" <c>, d` gives `"a, b" <c>` and `d`. The
// quotes stay in the result. An unclosed quote makes the rest of the text one entry.
std::vector<std::string> splitAddresses(std::string const& text)
{
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted) {
            out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last entry has no comma after it to push it.
    out.push_back(current);
    std::vector<std::string> trimmed;
    for (auto& address : out) {
        // Blank entries are dropped, so an empty field gives no recipients and a trailing comma
        // does no harm.
        auto first = address.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        auto last = address.find_last_not_of(" \t");
        trimmed.push_back(address.substr(first, last - first + 1));
    }
    return trimmed;
}

} // namespace

Message MailComposeViewController::message() const
{
    Message message;
    message.from = MailAccount::current().address;
    // Once the fields exist they hold the truth, since typing changes them and not the members.
    message.to = m_toField ? splitAddresses(m_toField->text()) : m_to;
    message.subject = m_subjectField ? m_subjectField->text() : m_subject;
    message.body = m_bodyField ? m_bodyField->text() : m_body;
    message.attachments = m_attachments;
    return message;
}

void MailComposeViewController::loadView()
{
    geometry::Rect screen = ui::Screen::main().bounds();
    auto root = ui::View::create(screen);
    root->setBackgroundColor(graphics::Color::rgb(0.93, 0.93, 0.95));
    double w = screen.size.width;

    auto bar = ui::View::create({ { 0, 0 }, { w, 44 } });
    bar->setBackgroundColor(graphics::Color::rgb(0.42, 0.52, 0.66));
    root->addSubview(bar);
    auto title = ui::Label::create({ { 80, 0 }, { w - 160, 44 } });
    title->setText("New Message");
    title->setFont(graphics::Font::boldSystemFontOfSize(18));
    title->setTextColor(graphics::Color::white());
    title->setTextAlignment(graphics::TextAlignment::Center);
    bar->addSubview(title);

    // The buttons share one guard: while a write runs or after the composer has finished, a tap
    // does nothing, so a message cannot be sent twice. `step` is the method run otherwise.
    auto makeButton = [&](std::string const& text, geometry::Rect frame, void (MailComposeViewController::*step)()) {
        auto button = ui::Button::create(ui::ButtonType::RoundedRect, frame);
        button->setTitle(text, ui::ControlState::Normal);
        button->addTarget(
            this, text,
            [this, step](ui::Control&, ui::Event const*) {
                if (!m_busy && !m_finished)
                    (this->*step)();
            },
            ui::ControlEvent::TouchUpInside);
        return button;
    };
    m_cancelButton = makeButton("Cancel", { { 6, 7 }, { 66, 30 } }, &MailComposeViewController::cancel);
    m_sendButton = makeButton("Send", { { w - 72, 7 }, { 66, 30 } }, &MailComposeViewController::send);
    bar->addSubview(m_cancelButton);
    bar->addSubview(m_sendButton);

    // `field` is a reference to the member, so one helper fills both m_toField and m_subjectField.
    // The caption ends at x = 72, where the field starts.
    auto row = [&](std::string const& caption, double y, std::shared_ptr<ui::TextField>& field, std::string const& text) {
        auto label = ui::Label::create({ { 8, y }, { 64, 32 } });
        label->setText(caption);
        label->setFont(graphics::Font::systemFontOfSize(15));
        label->setTextColor(graphics::Color::white(0.45));
        root->addSubview(label);
        field = ui::TextField::create({ { 72, y }, { w - 80, 32 } });
        field->setText(text);
        root->addSubview(field);
    };
    std::string to;
    for (auto const& address : m_to)
        to += (to.empty() ? "" : ", ") + address;
    row("To:", 54, m_toField, m_toField ? m_toField->text() : to);
    row("Subject:", 92, m_subjectField, m_subjectField ? m_subjectField->text() : m_subject);
    // Copied out before m_bodyField is replaced. If the view is loaded again, the typed text wins
    // over the body that was set.
    std::string body = m_bodyField ? m_bodyField->text() : m_body;
    m_bodyField = ui::TextField::create({ { 8, 132 }, { w - 16, 120 } });
    m_bodyField->setText(body);
    m_bodyField->setPlaceholder("Message");
    m_bodyField->label().setNumberOfLines(0);
    root->addSubview(m_bodyField);

    m_attachmentHeading = ui::Label::create({ { 8, 262 }, { w - 16, 22 } });
    m_attachmentHeading->setFont(graphics::Font::boldSystemFontOfSize(14));
    m_attachmentHeading->setTextColor(graphics::Color::white(0.3));
    root->addSubview(m_attachmentHeading);
    // Must be set before the loop below, since showAttachment() returns at once without a root.
    m_root = root;
    // The label count decides where the next label goes, so labels of an earlier screen must not
    // be counted.
    m_attachmentLabels.clear();
    m_attachmentHeading->setText("No attachments");
    for (auto const& attachment : m_attachments)
        showAttachment(attachment);

    m_deleteDraftButton = makeButton("Delete Draft", { { 20, screen.size.height - 108 }, { w - 40, 44 } },
        &MailComposeViewController::deleteDraft);
    m_saveDraftButton = makeButton("Save Draft", { { 20, screen.size.height - 56 }, { w - 40, 44 } },
        &MailComposeViewController::saveDraft);
    m_deleteDraftButton->setTitleColor(graphics::Color::rgb(0.8, 0.1, 0.1), ui::ControlState::Normal);
    root->addSubview(m_deleteDraftButton);
    root->addSubview(m_saveDraftButton);
    setView(root);
    // The new buttons start out visible; this hides them, or keeps them if Cancel was already
    // chosen.
    showDraftChoice(m_draftChoiceShown);
}

void MailComposeViewController::showAttachment(Attachment const& attachment)
{
    if (!m_root)
        return;
    m_attachmentHeading->setText("Attachments");
    // Counts the labels before this one is added: the third lands at 286 + 22 * 2 = 330.
    double y = 286 + 22 * static_cast<double>(m_attachmentLabels.size());
    auto label = ui::Label::create({ { 16, y }, { m_root->bounds().size.width - 24, 20 } });
    label->setText(attachment.fileName + "  (" + attachment.mimeType + ")");
    label->setFont(graphics::Font::systemFontOfSize(13));
    // Below the draft choice, which lies over the lower screen.
    m_root->insertSubviewBelow(label, m_deleteDraftButton.get());
    m_attachmentLabels.push_back(label);
}

void MailComposeViewController::showDraftChoice(bool shown)
{
    // Remembered even without buttons, so that loadView() can apply it later.
    m_draftChoiceShown = shown;
    if (m_deleteDraftButton)
        m_deleteDraftButton->setHidden(!shown);
    if (m_saveDraftButton)
        m_saveDraftButton->setHidden(!shown);
}

ui::Button* MailComposeViewController::buttonForTesting(std::string const& title) const
{
    // Iterates over pointers to the members to avoid copying the shared pointers. Buttons not yet
    // created are skipped, but hidden ones are found; tapButton() does the check for those.
    for (auto const* button : { &m_sendButton, &m_cancelButton, &m_deleteDraftButton, &m_saveDraftButton }) {
        if (*button && (*button)->titleForState(ui::ControlState::Normal) == title)
            return button->get();
    }
    return nullptr;
}

bool MailComposeViewController::tapButton(std::string const& title)
{
    view();
    ui::Button* button = buttonForTesting(title);
    // The button's action has the busy and finished guard too; testing here lets the caller learn
    // that the tap was refused. True means only that the action ran, not that a message was
    // written.
    if (!button || button->isHidden() || m_busy || m_finished)
        return false;
    button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    return true;
}

void MailComposeViewController::cancel() { showDraftChoice(true); }

void MailComposeViewController::deleteDraft()
{
    // No file is deleted, as none has been written for this message.
    showDraftChoice(false);
    finish(MailComposeResult::Cancelled, std::nullopt);
}

namespace {

// Writes the message into the folder; nothing is left there when it fails.
Result<std::string> writeInto(std::string const& directory, Message const& message)
{
    // A failed creation counts only if nothing stands at the path afterwards.
    if (auto made = foundation::createDirectory(directory); !made.has_value() && !foundation::fileExists(directory))
        return made.release_error();
    std::string id = newMessageId();
    std::string path = foundation::joinPath(directory, id + ".eml");
    if (auto written = composeToFile(message, id, path); !written.has_value())
        return written.release_error();
    return path;
}

} // namespace

void MailComposeViewController::send()
{
    // The fields are read here, before the worker starts, so the worker uses only its own copy of
    // the message and the account.
    Message message = this->message();
    if (auto valid = validate(message); !valid.has_value()) {
        // Nothing is written for an address that cannot stand in a header.
        finish(MailComposeResult::Failed, valid.error());
        return;
    }
    // Set before the thread starts, so that no second tap gets in; cleared again on the main run
    // loop.
    m_busy = true;
    MailAccount account = MailAccount::current();
    // Keeps the composer alive until the worker and its posted result are done, even if the
    // presenter lets go of it.
    auto self = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
    foundation::startDetachedThread("mail send", 0.5, [self, message = std::move(message), account] {
        std::optional<Error> error;
        std::string id;
        auto written = writeInto(outboxDirectory(), message);
        if (!written.has_value()) {
            error = written.error();
        } else {
            id = foundation::lastPathComponent(written.value());
            // Without a server there is no error, so the result is Sent and the file simply stays
            // in the outbox.
            if (!account.smtpURL.empty()) {
                SmtpRequest request;
                request.url = account.smtpURL;
                // These value() calls have no error branch; they count on validate() having passed
                // for this same message.
                request.from = envelopeSender(message).value();
                request.recipients = envelopeRecipients(message).value();
                request.messagePath = written.value();
                request.timeoutSeconds = account.timeoutSeconds;
                // On failure the message file remains in the outbox, and its name is still
                // reported along with the error.
                if (auto sent = sendMessage(request); !sent.has_value())
                    error = sent.error();
            }
        }
        // The worker changes no member itself. Clearing m_busy and calling finish(), which sets
        // m_finished, happen in one task on main, so no tap can fall between them.
        foundation::RunLoop::main().post([self, error, id] {
            self->m_busy = false;
            self->m_lastId = id;
            if (error)
                foundation::log("Mail: " + error->message);
            self->finish(error ? MailComposeResult::Failed : MailComposeResult::Sent, error);
        });
    });
}

void MailComposeViewController::saveDraft()
{
    showDraftChoice(false);
    Message message = this->message();
    m_busy = true;
    auto self = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
    foundation::startDetachedThread("mail draft", 0.5, [self, message = std::move(message)] {
        // A draft keeps what was typed even when an address is not yet one.
        Message draft = message;
        // Drops the whole recipient list, not just the bad entry, where send() would have failed.
        // Subject, body and attachments are kept.
        if (!validate(draft).has_value())
            draft.to.clear();
        auto written = writeInto(draftsDirectory(), draft);
        std::optional<Error> error;
        std::string id;
        // The id stored is the file's name, so it includes the .eml ending.
        if (written.has_value())
            id = foundation::lastPathComponent(written.value());
        else
            error = written.error();
        foundation::RunLoop::main().post([self, error, id] {
            self->m_busy = false;
            self->m_lastId = id;
            if (error)
                foundation::log("Mail: " + error->message);
            self->finish(error ? MailComposeResult::Failed : MailComposeResult::Saved, error);
        });
    });
}

void MailComposeViewController::finish(MailComposeResult result, std::optional<Error> error)
{
    // Set at once and never cleared: a composer gives one result and is not used again.
    m_finished = true;
    auto self = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
    // Posted rather than called directly, so the delegate does not run inside the button action
    // that led here. `self` keeps the composer valid during the call.
    foundation::RunLoop::main().post([self, result, error] {
        // The delegate is held weakly; if it is gone by now, the result goes unheard.
        if (auto delegate = self->m_delegate.lock())
            delegate->mailComposeControllerDidFinishWithResult(*self, result, error);
    });
}

} // namespace mail
