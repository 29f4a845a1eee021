// A front end for tests: records every box and answers questions from a script.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "foundation/frontend.h"

namespace qm::test {

struct RecordedBox {
  std::string text;
  std::string caption;
  Buttons buttons;
};

class ScriptedFrontEnd : public IFrontEnd {
 public:
  std::vector<RecordedBox> boxes;
  std::deque<Answer> answers;          // taken in order by question boxes; empty: No
  std::function<void()> onPump;        // runs at every pump (a test's "user")
  int pumps = 0;

  ScriptedFrontEnd() { previous = SetFrontEnd(this); }
  ~ScriptedFrontEnd() override { SetFrontEnd(previous); }

  Answer Box(const std::string& text, const std::string& caption, Buttons buttons) override {
    boxes.push_back({text, caption, buttons});
    if (buttons == Buttons::Ok) return Answer::Ok;
    if (answers.empty()) return Answer::No;
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  void Pump() override {
    ++pumps;
    if (onPump) onPump();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (auto& b : boxes) t.push_back(b.text);
    return t;
  }

 private:
  IFrontEnd* previous = nullptr;
};

}  // namespace qm::test
