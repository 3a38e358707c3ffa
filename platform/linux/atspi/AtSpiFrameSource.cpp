/*
 * Puts off making the accessibility reader until Qt can carry it: enableAccessibility() and
 * request() go through reader(), which builds it once an application object exists, while the
 * const methods and takeAnswers() report just what an existing reader has. Until then frames()
 * gives nullopt, changeDescriptor() gives -1 and the others do nothing or return false.
 */
#include "platform/linux/atspi/AtSpiFrameSource.h"

#include "platform/linux/atspi/AtSpiBrowserReader.h"

#include <QCoreApplication>

namespace pw::platform {

namespace {

class AtSpiFrameSource : public BrowserFrameSource {
  public:
    bool enableAccessibility() override {
        AtSpiBrowserReader* r = reader();
        return r && r->enableAccessibility();
    }
    void request(const std::vector<ProcessId>& pids) override {
        if (AtSpiBrowserReader* r = reader()) r->request(pids);
    }
    std::optional<std::vector<TBrowserFrame>> frames(ProcessId pid) const override {
        return reader_ ? reader_->frames(pid) : std::nullopt;
    }
    bool isInaccessible(ProcessId pid) const override { return reader_ && reader_->isInaccessible(pid); }
    int changeDescriptor() const override { return reader_ ? reader_->changeDescriptor() : -1; }
    bool takeAnswers() override { return reader_ && reader_->takeAnswers(); }

  private:
    // Null while there is no application object; nothing is remembered of that, so a later call
    // tries again.
    AtSpiBrowserReader* reader() {
        if (!reader_ && QCoreApplication::instance()) {
            reader_ = std::make_unique<AtSpiBrowserReader>();
            // Chromium reads this once at its start; Firefox follows it while it runs.
            reader_->enableAccessibility();
        }
        return reader_.get();
    }
    std::unique_ptr<AtSpiBrowserReader> reader_;
};

} // namespace

std::unique_ptr<BrowserFrameSource> createAtSpiFrameSource() {
    return std::make_unique<AtSpiFrameSource>();
}

} // namespace pw::platform
