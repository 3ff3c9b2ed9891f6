#include "about/AboutDialog.h"

#include "about/LinkField.h"
#include "diagnostics/VersionInfo.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/TemplateDialog.h"
#include "resources/ControlIds.h"
#include "resources/DialogTemplate.h"
#include "resources/Endpoints.h"
#include "resources/Icon.h"
#include "resources/Messages.h"

#include <QLineEdit>

#include <string>

namespace {


class AboutDialog : public TemplateDialog {
public:
    explicit AboutDialog(QWidget* owner)
        : TemplateDialog(*FindDialogTemplate(AboutControl::TemplateId), DrawAppIcon, owner) {}

protected:
    void OnInitDialog() override {
        const struct {
            int id;
            const char* link;
        } links[] = {{1003, WebSiteLink},
                     {1004, SupportAddress},
                     {1005, NoticeAddress},
                     {1006, DonationLink}};
        // Each LinkField is a child of its edit, which deletes it, so no pointer is kept. It reads
        // the text at click time, so the text can be set later, below.
        for (const auto& [id, link] : links) {
            if (auto* field = controlAs<QLineEdit>(id)) {
                new LinkField(field, id);
            }
        }

        VersionInfo info;
        std::string version;
        info.GetValue("FileVersion", version);
        SetDlgItemText(AboutControl::VersionLine, messages::VersionLine(version));
        std::string copyright;
        info.GetValue("LegalCopyright", copyright);
        SetDlgItemText(AboutControl::CopyrightLine, copyright);

        for (const auto& [id, link] : links) {
            SetDlgItemText(id, link);
        }
    }

    void OnCommand(int id, int notification) override {
        if (notification == BN_CLICKED && (id == IDOK || id == IDCANCEL)) {
            EndDialog(1);
        }
    }
};

} // namespace

// DoModal returns after EndDialog, so the dialog can live on the stack.
int ShowAboutDialog(QWidget* owner) {
    AboutDialog dialog(owner);
    dialog.DoModal();
    return 1;
}
