#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// The queue of the processes waiting for one port lock, so that they have
// it in the order they came and a release wakes only the next of them.
//
// Each waiter makes a node: a file of its own beside the lock file, which
// it holds an flock on until it has had the lock and given it back (or gave
// up waiting, or died: the kernel lets go of its flock and closes the file
// then too). A link <lock>.tail names the node that joined last; a waiter
// joins by swapping a link to its own node with the tail in one rename
// (RENAME_EXCHANGE), which hands it the node before it. It then sleeps
// until that node's file is closed (inotify, watched by this waiter
// alone), and tries the lock. A node holds the name of the node before it,
// so that the one behind a waiter that gave up or died waits for that one
// in its stead.
//
// A waiter also holds a shared lock on the first byte of the lock file (an
// open-file-description lock, which is apart from flock): a process that
// finds the lock free but waiters there (they are between a release and
// their try) leaves it to them and joins the queue instead.
//
// Whatever is found in the folder may have been planted: only names of the
// nodes' own form are followed, only regular files opened, no link
// followed. Where the queue cannot be used (a folder whose sticky bit keeps
// this user from swapping another user's tail, a file system without the
// swap), waiters wait on the lock file alone, in no order.
class LockQueue {
 public:
  LockQueue() = default;
  ~LockQueue() { Leave(); }
  LockQueue(const LockQueue&) = delete;
  LockQueue& operator=(const LockQueue&) = delete;

  // Whether anyone waits for the lock whose file lockFd is open.
  static bool WaitersPresent(int lockFd);

  // Joins the queue of lockName in folder (a descriptor), as a waiter
  // whose lock file is open as lockFd; forTheGroup as LockFolder says.
  // False when the queue cannot be used here.
  bool Join(int folder, const std::string& lockName, int lockFd, bool forTheGroup);

  enum class Ahead {
    Waiting,  // the node before this one is still there: sleep on PredecessorFd()
    Gone,     // it left, or there was none: try the lock
  };
  // Whether the waiter before this one is still there; after Gone, Skip()
  // moves on to the one before it when the lock turned out to be held.
  Ahead Look();

  // The node before the one that left, when it named one; false when there
  // is none (then the waiter waits on the lock itself).
  bool Skip();

  // The open node this waiter sleeps on; -1 when there is none.
  int PredecessorFd() const { return predFd_; }
  // A count that changes whenever the waiter comes to wait on another node.
  int Generation() const { return generation_; }

  // Lets go of the node, which wakes the waiter behind; the rest of leaving
  // is Leave's. False when this waiter has no node.
  bool WakeNext();

  // Leaves the queue: the node goes, which wakes the waiter behind. A node
  // before this one that its owner left behind when it died goes too. The
  // waiter's mark goes with the lock file's descriptor.
  void Leave();

 private:
  bool ValidNodeName(const std::string& name) const;
  void OpenPredecessor(const std::string& name);
  void ClosePredecessor(bool removeIfLeft);
  void TellSuccessors();

  int folder_ = -1;
  std::string prefix_;  // <lock>.w, the nodes' names
  int ownFd_ = -1;
  std::string ownName_;
  int predFd_ = -1;
  std::string predName_;
  int generation_ = 0;
};

}  // namespace ostrel
