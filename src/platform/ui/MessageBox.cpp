/*
 * Routes message boxes through one program-wide presenter held behind a lock. ShowMessageBox packs
 * its arguments into a request and calls a copy of the presenter, so a replacement made meanwhile
 * affects later boxes only. The recorder installs itself when constructed and puts the previous
 * presenter back when destroyed.
 */
#include "platform/ui/MessageBox.h"

#include "platform/sync/Guarded.h"

#include <cstdio>

const char* const DefaultMessageBoxCaption = "Error";

namespace {

Guarded<MessageBoxPresenter>& presenter() {
    static Guarded<MessageBoxPresenter> current;
    return current;
}

} // namespace

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter next) {
    return presenter().Replace(std::move(next));
}

int ShowMessageBox(const std::string& text, const char* caption, unsigned flags) {
    MessageBoxRequest request;
    request.text = text;
    request.hasCaption = caption != nullptr;
    // A std::string must not be built from a null pointer; hasCaption keeps null apart from an
    // empty caption.
    request.caption = caption ? caption : "";
    request.flags = flags;
    const MessageBoxPresenter current = presenter().Copy();
    // The presenter is called outside the lock: a GUI presenter blocks until answered.
    return current ? current(request) : TerminalMessageBoxPresenter(request);
}

int DefaultAnswer(unsigned flags) {
    if ((flags & MB_TYPEMASK) == MB_YESNO) {
        // For example, 0x0104 masks to 0x0004, a question, and carries 0x0100, so the answer is
        // IDNO.
        return (flags & MB_DEFBUTTON2) ? IDNO : IDYES;
    }
    return IDOK;
}

int TerminalMessageBoxPresenter(const MessageBoxRequest& request) {
    std::fprintf(stderr, "%s: %s\n", request.shownCaption().c_str(), request.text.c_str());
    std::fflush(stderr);
    return DefaultAnswer(request.flags);
}

MessageBoxRecorder::MessageBoxRecorder() {
    previous_ = SetMessageBoxPresenter([this](const MessageBoxRequest& request) {
        std::lock_guard lock(mutex_);
        boxes_.push_back(request);
        if ((request.flags & MB_TYPEMASK) == MB_YESNO && questionAnswer_ != 0) {
            return questionAnswer_;
        }
        return DefaultAnswer(request.flags);
    });
}

void MessageBoxRecorder::AnswerQuestionsWith(int answer) {
    std::lock_guard lock(mutex_);
    questionAnswer_ = answer;
}

MessageBoxRecorder::~MessageBoxRecorder() {
    // The installed lambda holds this, so nested recorders must be destroyed in reverse order of
    // creation, or a dead one is put back.
    SetMessageBoxPresenter(std::move(previous_));
}

std::vector<MessageBoxRequest> MessageBoxRecorder::boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

void MessageBoxRecorder::clear() {
    std::lock_guard lock(mutex_);
    boxes_.clear();
}
