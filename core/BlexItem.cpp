/*
 * Keeps one list entry, reports its changes to counters the owning list may attach, and prepares
 * the caption for matching only when the cached pattern is stale.
 */
#include "core/BlexItem.h"

#include <utility>

namespace pw {

TBlexItem::TBlexItem(std::string caption, std::int32_t detections, TDateTime registered, bool enabled, bool uploaded)
    : Detections_(detections), Caption_(std::move(caption)), Registered_(registered), Enabled_(enabled),
      Uploaded_(uploaded) {}

void TBlexItem::SetDetections(std::int32_t v) {
    Detections_ = v;
    Edited();
}

void TBlexItem::SetCaption(std::string v) {
    Caption_ = std::move(v);
    ForgetPattern();
    Edited();
}

void TBlexItem::SetRegistered(TDateTime v) {
    Registered_ = v;
    Edited();
}

void TBlexItem::SetEnabled(bool v) {
    Enabled_ = v;
    // Switching alters matches but not the pattern, so the prepared caption stays valid.
    if (Changes_) ++*Changes_;
    Edited();
}

void TBlexItem::SetUploaded(bool v) {
    Uploaded_ = v;
    Edited();
}

void TBlexItem::ForgetPattern() const {
    PatternReady_ = false;
    // Counts no edit: forgetting the pattern alone leaves the stored fields unchanged.
    if (Changes_) ++*Changes_;
}

const TPreparedPattern& TBlexItem::Pattern() const {
    if (!PatternReady_) {
        Pattern_ = PreparePattern(Caption_);
        PatternReady_ = true;
    }
    return Pattern_;
}

} // namespace pw
