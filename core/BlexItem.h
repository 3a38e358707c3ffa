#pragma once
// One caption or URL pattern of a blacklist or exclusion list.

#include "base/DateTime.h"
#include "core/ListMatching.h"

#include <cstdint>
#include <string>

namespace pw {

class TBlexItem {
  public:
    TBlexItem(std::string caption, std::int32_t detections, TDateTime registered, bool enabled, bool uploaded);

    std::int32_t Detections() const { return Detections_; }
    const std::string& Caption() const { return Caption_; }
    TDateTime Registered() const { return Registered_; }
    bool Enabled() const { return Enabled_; }
    bool Uploaded() const { return Uploaded_; }

    void SetDetections(std::int32_t v);
    void SetCaption(std::string v);
    void SetRegistered(TDateTime v);
    void SetEnabled(bool v);
    void SetUploaded(bool v);

    // The caption prepared for matching; worked out on first use and again after the caption
    // changes, because the scan matches every window against every item once a second.
    const TPreparedPattern& Pattern() const;
    // Makes the next match prepare the pattern again (after the path macros changed).
    void ForgetPattern() const;

    // The owning list's counts: `changes` rises with every change that can alter a match,
    // `edits` with every change the list's file would show.
    void AttachChangeCount(std::uint64_t* changes, std::uint64_t* edits) {
        Changes_ = changes;
        Edits_ = edits;
    }

  private:
    std::int32_t Detections_;
    std::string Caption_;
    TDateTime Registered_;
    bool Enabled_;
    bool Uploaded_;

    mutable TPreparedPattern Pattern_;
    mutable bool PatternReady_ = false;
    std::uint64_t* Changes_ = nullptr;
    std::uint64_t* Edits_ = nullptr;

    void Edited() {
        if (Edits_) ++*Edits_;
    }
};

} // namespace pw
