// What a run reads and writes of its front end. The Qt pages, the terminal program and the
// tests each implement these once; the engine never sees a widget or a terminal.
#pragma once

#include <string>

#include "items/item_origin.h"

namespace qm {

// The item list as a run reads it: by index, in list order.
class IItemSource {
 public:
  virtual ~IItemSource() = default;
  virtual int Count() const = 0;
  virtual std::string At(int index) const = 0;
  // How the item came into the list (an item the user named unless the source knows better).
  virtual CItemOrigin OriginAt(int index) const {
    (void)index;
    return CItemOrigin();
  }
};

// The views a run writes to. A front end whose window for a view does not exist yet simply
// ignores the call.
class IRunViews {
 public:
  virtual ~IRunViews() = default;
  // The context box: an occurrence in its context with [selFrom, selTo) selected.
  virtual void ShowContext(const std::string& text, size_t selFrom, size_t selTo) = 0;
  // The context box with a plain text ("Process done, see report.").
  virtual void ShowContextText(const std::string& text) = 0;
  virtual void ShowTotalFound(int total) = 0;
  virtual void ShowCurrentItem(const std::string& item) = 0;
  // The "Process all !" check box as the run state holds it; called where the run pushes the
  // Start page's data to its controls (its start and its end), ahead of "Total found:".
  virtual void ShowProcessAll(bool on) = 0;
  virtual void ClearReport() = 0;
  virtual void AddReportLine(const std::string& line) = 0;
  virtual void SetProgressRange(int maximum) = 0;
  virtual void SetProgress(int position) = 0;
  virtual void StepProgress() = 0;
  // The caption of the "Search/Replace!" button (it blinks while a decision is awaited).
  virtual std::string AcceptCaption() const = 0;
  virtual void SetAcceptCaption(const std::string& caption) = 0;
  // A failure the run just reported (its report line is already out): the path it concerns and
  // its cause, from errno or the engine's own reason. The terminal program names it on
  // standard error, the desktop program adds it to the report under the line.
  virtual void ShowFailure(const std::string& path, const std::string& cause) {
    (void)path;
    (void)cause;
  }
};

}  // namespace qm
