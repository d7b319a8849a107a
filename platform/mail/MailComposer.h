// The mail composer: a view controller whose screen (To, Subject, body, attachments, Send and
// Cancel) the renderer draws. Its fields take typed text; its buttons are tapped by name. Send
// writes the message into Library/Outbox/<id>.eml and, with a mail server configured, sends it
// from there on a worker; Cancel offers Delete Draft and Save Draft (Library/Drafts/<id>.eml).
// The delegate hears the result on main; the presenter dismisses the composer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/mail/Message.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
class TextField;
}

namespace mail {

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

// The device's mail account: its address, and the server messages go to (none: they stay in the
// outbox, counted as sent).
struct MailAccount {
    static constexpr char const* kDefaultAddress = "camera@quillo.local";
    std::string address = kDefaultAddress;
    std::string smtpURL;
    long timeoutSeconds = 60;

    // "mailAddress" and "smtpURL" of the home's device.plist, then the option --smtp URL.
    static foundation::Result<MailAccount> load(std::string const& home, std::vector<std::string> const& options);
    static MailAccount& current();
};

class MailComposeViewController;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinishWithResult(MailComposeViewController&, MailComposeResult,
        std::optional<foundation::Error> const&)
        = 0;
};

class MailComposeViewController final : public ui::ViewController {
public:
    // Whether the device has a mail account ("mail" of the device profile).
    static bool canSendMail();
    // Null on a device without mail.
    static std::shared_ptr<MailComposeViewController> create();

    void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    void setToRecipients(std::vector<std::string> const&);
    void setSubject(std::string const&);
    void setMessageBody(std::string const& body, bool isHTML);
    void addAttachmentData(std::vector<std::uint8_t> bytes, std::string const& mimeType, std::string const& fileName);
    // A file read while the message is written, so a large movie is never held in memory.
    void addAttachmentFile(std::string const& path, std::string const& mimeType, std::string const& fileName);

    // The message as the fields now stand (To split at commas).
    Message message() const;
    std::vector<Attachment> const& attachments() const { return m_attachments; }
    std::string const& messageBody() const { return m_body; }

    ui::TextField& toField();
    ui::TextField& subjectField();
    ui::TextField& bodyField();
    // "Send", "Cancel", and after Cancel "Delete Draft" and "Save Draft"; false when no such
    // button shows or the composer is busy writing.
    bool tapButton(std::string const& title);
    ui::Button* buttonForTesting(std::string const& title) const;
    bool isBusy() const { return m_busy; }
    // The id of the last file written to the outbox or the drafts.
    std::string const& lastMessageId() const { return m_lastId; }

    static std::string outboxDirectory();
    static std::string draftsDirectory();

    void loadView() override;

private:
    MailComposeViewController() = default;
    void send();
    void cancel();
    void deleteDraft();
    void saveDraft();
    void finish(MailComposeResult, std::optional<foundation::Error>);
    void showDraftChoice(bool shown);
    void showAttachment(Attachment const&);

    std::weak_ptr<MailComposeViewControllerDelegate> m_delegate;
    std::vector<std::string> m_to;
    std::string m_subject;
    std::string m_body;
    std::vector<Attachment> m_attachments;
    bool m_busy = false;
    bool m_finished = false;
    bool m_draftChoiceShown = false;
    std::string m_lastId;

    std::shared_ptr<ui::TextField> m_toField;
    std::shared_ptr<ui::TextField> m_subjectField;
    std::shared_ptr<ui::TextField> m_bodyField;
    std::shared_ptr<ui::View> m_root;
    std::shared_ptr<ui::Label> m_attachmentHeading;
    std::vector<std::shared_ptr<ui::Label>> m_attachmentLabels;
    std::shared_ptr<ui::Button> m_sendButton;
    std::shared_ptr<ui::Button> m_cancelButton;
    std::shared_ptr<ui::Button> m_deleteDraftButton;
    std::shared_ptr<ui::Button> m_saveDraftButton;
};

} // namespace mail
