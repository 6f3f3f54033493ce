#include "questions.h"

#include "platform/keys.h"
#include "screen.h"
#include "state.h"

int YesNoKey() {
  for (;;) {
    const int key = platform::read_key();
    switch (key) {
      case platform::KEY_EOF:
        return 'n';
      case 'n':
      case 'N':
      case 'y':
      case 'Y':
      case 'a':
      case 'A':
        return key;
      default:
        break;
    }
  }
}

bool MayWriteOver(const std::string& target, const char* question) {
  if (iOverwriteAll) return true;
  ErrorOutput(Compose(question, Shown(target).c_str()));
  switch (YesNoKey()) {
    case 'n':
    case 'N':
      return false;
    case 'a':
    case 'A':
      iOverwriteAll = 1;
      return true;
    default:
      return true;
  }
}
