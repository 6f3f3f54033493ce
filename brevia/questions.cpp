/*
 * Settles whether an existing file may be replaced. MayWriteOver tries the run-wide flags first,
 * and only when neither decides does it show the question and wait in YesNoKey. An a sets
 * iOverwriteAll, so later calls return true without asking.
 */
#include "questions.h"

#include "platform/keys.h"
#include "run_report.h"
#include "screen.h"
#include "state.h"

int YesNoKey(bool* ended) {
  if (ended) *ended = false;
  for (;;) {
    const int key = platform::read_key();
    switch (key) {
      case platform::KEY_EOF:
        if (ended) *ended = true;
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
  // Tested before iNoClobber, so it wins when both are set.
  if (iOverwriteAll) return true;
  // --no-clobber: kept, as an n would keep it.
  if (iNoClobber) return false;
  const std::string asked = Compose(question, Shown(target).c_str());
  ErrorOutput(asked);
  if (!Screen().on_terminal()) platform::show_where_keys_are_typed(asked);
  bool ended = false;
  switch (YesNoKey(&ended)) {
    case 'n':
    case 'N':
      // No answer is no choice of the user's: the file counts as passed over.
      if (ended)
        PassedOver(Compose("'%s' exists and no answer came; it is not written over.",
                           Shown(target, false).c_str()));
      return false;
    case 'a':
    case 'A':
      iOverwriteAll = 1;
      return true;
    // YesNoKey returns no other letters, so this is y or Y.
    default:
      return true;
  }
}
