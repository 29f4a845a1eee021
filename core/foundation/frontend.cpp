#include "foundation/frontend.h"

namespace qm {

namespace {
// Not owned: whoever registers it must keep it alive until it is replaced or removed.
IFrontEnd* registered = nullptr;
}

IFrontEnd* SetFrontEnd(IFrontEnd* frontEnd) {
  IFrontEnd* old = registered;
  registered = frontEnd;
  return old;
}

IFrontEnd* GetFrontEnd() { return registered; }

Answer MessageBox(const std::string& text, const std::string& caption, Buttons buttons) {
  if (registered) return registered->Box(text, caption, buttons);
  return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
}


void ShowMessage(const char* text) { qm::MessageBox(text ? text : "", "Message", qm::Buttons::Ok); }

bool AskQuestion(const char* text) {
  return qm::MessageBox(text ? text : "", "Question", qm::Buttons::YesNo) == qm::Answer::Yes;
}

void PumpMessage() {
  if (qm::IFrontEnd* f = qm::GetFrontEnd()) f->Pump();
}

}  // namespace qm
