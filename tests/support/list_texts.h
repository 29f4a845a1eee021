// Small helpers the item and settings tests share.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/text_buffer.h"
#include "foundation/vek_list.h"

namespace qm::test {

inline std::vector<std::string> Texts(const CVekList<CTextBuffer>& list) {
  std::vector<std::string> out;
  for (auto* p = list.first; p; p = p->next) out.push_back(p->element.str());
  return out;
}

// Restores the working directory a test changes.
class CwdGuard {
 public:
  CwdGuard() : saved(std::filesystem::current_path()) {}
  ~CwdGuard() { std::filesystem::current_path(saved); }

 private:
  std::filesystem::path saved;
};

}  // namespace qm::test
