// The few calls through which the core reaches the user: message boxes, questions and the
// message pump. A front end (the Qt application, the terminal program, a test) registers one
// implementation; without one, messages are dropped and every question is answered "No", so
// nothing is ever changed unasked.
#pragma once

#include <string>

namespace qm {

// The ...DefaultNo forms make "No" the button that Return presses: for questions whose "Yes"
// destroys something, so that a key pressed out of habit keeps what is there.
enum class Buttons { Ok, YesNo, YesNoCancel, YesNoDefaultNo, YesNoCancelDefaultNo };
inline bool DefaultIsNo(Buttons b) { return b == Buttons::YesNoDefaultNo || b == Buttons::YesNoCancelDefaultNo; }
// The buttons shown, whatever the default.
inline Buttons ShownButtons(Buttons b) {
  if (b == Buttons::YesNoDefaultNo) return Buttons::YesNo;
  if (b == Buttons::YesNoCancelDefaultNo) return Buttons::YesNoCancel;
  return b;
}
enum class Answer { Ok, Yes, No, Cancel };

class IFrontEnd {
 public:
  virtual ~IFrontEnd() = default;
  // A modal box with the given caption; returns the button chosen.
  virtual Answer Box(const std::string& text, const std::string& caption, Buttons buttons) = 0;
  // Handle at most one waiting event and return at once.
  virtual void Pump() = 0;
};

// Registers the front end (null removes it); returns the previous one.
IFrontEnd* SetFrontEnd(IFrontEnd* frontEnd);
IFrontEnd* GetFrontEnd();

// A box with any caption and buttons, through the registered front end.
Answer MessageBox(const std::string& text, const std::string& caption, Buttons buttons = Buttons::Ok);


// "Message" box with OK.
void ShowMessage(const char* text);
// "Question" box with Yes and No; true exactly when Yes was chosen.
bool AskQuestion(const char* text);
// Let the front end handle one waiting event.
void PumpMessage();

}  // namespace qm
