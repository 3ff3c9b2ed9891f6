// Message boxes without an owner window, callable from any thread.
//
// ShowMessageBox hands the box to the program's presenter and returns its answer (IDOK
// for the boxes this program shows). The presenter is chosen once at start: the desktop
// program presents boxes on the UI thread and blocks the caller until they are answered,
// the command-line mode prints them, and tests install a recorder. Without a presenter the
// terminal one is used. A caption of nullptr means the platform's default caption, "Error".
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

constexpr unsigned MB_OK = 0x0000;
constexpr unsigned MB_YESNO = 0x0004;
constexpr unsigned MB_TYPEMASK = 0x000F;
constexpr unsigned MB_ICONQUESTION = 0x0020;
constexpr unsigned MB_DEFBUTTON2 = 0x0100; // the second button (No) is the default
constexpr unsigned MB_ICONHAND = 0x0010;
constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
constexpr unsigned MB_ICONERROR = MB_ICONHAND;
constexpr unsigned MB_ICONEXCLAMATION = 0x0030;
constexpr unsigned MB_ICONINFORMATION = 0x0040;
constexpr unsigned MB_ICONMASK = 0x00F0;
constexpr unsigned MB_SYSTEMMODAL = 0x1000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The caption shown when a box has none of its own.
extern const char* const DefaultMessageBoxCaption;

struct MessageBoxRequest {
    std::string text;
    bool hasCaption = false; // false: the platform's default caption
    std::string caption;     // as given; empty when hasCaption is false
    unsigned flags = MB_OK;

    // The caption as the user sees it.
    std::string shownCaption() const { return hasCaption ? caption : DefaultMessageBoxCaption; }
};

using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;

// Installs the presenter for the whole program and returns the previous one.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

int ShowMessageBox(const std::string& text, const char* caption, unsigned flags);

// The answer a box gives when the user just presses Enter: IDOK, or for MB_YESNO the
// default button's (IDNO with MB_DEFBUTTON2).
int DefaultAnswer(unsigned flags);

// Prints "caption: text" to standard error and answers IDOK (or, for a question, its
// default answer).
int TerminalMessageBoxPresenter(const MessageBoxRequest& request);

// Captures every box and answers IDOK (a question: its default answer, unless told
// otherwise); tests install one for their duration.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    // The answer to every later question (MB_YESNO).
    void AnswerQuestionsWith(int answer);
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<MessageBoxRequest> boxes() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<MessageBoxRequest> boxes_;
    int questionAnswer_ = 0; // 0: the default button's
    MessageBoxPresenter previous_;
};
