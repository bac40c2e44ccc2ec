// Message output the command-line tools share: the texts printed after a failed system call.
#include "defcomp/toolmsg.h"

#include <cerrno>

namespace kv {

// Keyed by the symbolic names: the numbers of this host differ from those the texts were
// first written for.
const char* sys_err_text(int errnum) {
  // Each result is a string literal, so it stays valid for the whole run and the caller must not
  // free it. The texts carry their own leading blank and newline, which lets a caller print them
  // without adding anything.
  switch (errnum) {
    case EPERM: return " Not owner \n";
    case ENOENT: return " No such file or directory \n";
    case ESRCH: return " No such process \n";
    case EINTR: return " Interrupted system call \n";
    case EIO: return " I/O error \n";
    case ENXIO: return " No such device or address \n";
    case E2BIG: return " Arg list too long \n";
    case ENOEXEC: return " Exec format error \n";
    case EBADF: return " Bad file number \n";
    case ECHILD: return " No children \n";
    // On Linux EWOULDBLOCK has the same number as EAGAIN, so this case serves both, and a separate
    // case for it would not compile there as a duplicate label.
    case EAGAIN: return " Operation would block \n";
    case ENOMEM: return " Not enough core \n";
    case EACCES: return " Permission denied \n";
    case EFAULT: return " Bad address \n";
    case ENOTBLK: return " Block device required \n";
    case EBUSY: return " Mount device busy \n";
    case EEXIST: return " File exists \n";
    case EXDEV: return " Cross-device link \n";
    case ENODEV: return " No such device \n";
    // This text and the default one have no blank before the newline, unlike the others. Code that
    // compares or strips the texts must allow for both forms.
    case ENOTDIR: return " Not a directory\n";
    case EISDIR: return " Is a directory \n";
    case EINVAL: return " Invalid argument \n";
    case ENFILE: return " File table overflow \n";
    case EMFILE: return " Too many open files \n";
    case ENOTTY: return " Not a typewriter \n";
    case ETXTBSY: return " Text file busy \n";
    case EFBIG: return " File too large \n";
    case ENOSPC: return " No space left on device \n";
    case ESPIPE: return " Illegal seek \n";
    case EROFS: return " Read-only file system \n";
    case EMLINK: return " Too many links \n";
    case EPIPE: return " Broken pipe \n";
    case EDOM: return " Argument too large \n";
    case ERANGE: return " Result too large \n";
    case ENOMSG: return " No message of desired type \n";
    case EIDRM: return " Identifier removed \n";
    // EDEADLOCK is the same number as EDEADLK on most Linux platforms, so it needs no case of its
    // own there.
    case EDEADLK: return " Deadlock condition. \n";
    case ENOLCK: return " No record locks available. \n";
    // Several codes from here on, such as ENONET, EADV, ESRMNT, ECOMM and EREMCHG, are defined by
    // Linux but not by every Unix. A system whose errno.h does not have them cannot compile these
    // cases unless they are made conditional.
    case ENOSTR: return " Device is not a stream \n";
    case ETIME: return " Timer expired \n";
    case ENOSR: return " Out of streams resources \n";
    case ENONET: return " Machine is not on the network \n";
    case EREMOTE: return " Too many levels of remote in path \n";
    case ENOLINK: return " the link has been severed \n";
    case EADV: return " advertise error \n";
    case ESRMNT: return " srmount error \n";
    case ECOMM: return " Communication error on send \n";
    case EPROTO: return " Protocol error \n";
    case EMULTIHOP: return " multihop attempted \n";
    case EBADMSG: return " Trying to read unreadable message \n";
    case ENAMETOOLONG: return " File name too long \n";
    case EREMCHG: return " Remote address changed \n";
    case ENOSYS: return " function not implemented \n";
    case ELOOP: return " Too many levels of symbolic links \n";
    case ENOTEMPTY: return " Directory not empty \n";
    case EUSERS: return " Too many users \n";
    case ENOTSOCK: return " Socket operation on non-socket \n";
    case EDESTADDRREQ: return " Destination address required \n";
    case EMSGSIZE: return " Message too long \n";
    case EPROTOTYPE: return " Protocol wrong type for socket \n";
    case ENOPROTOOPT: return " Protocol not available \n";
    case EPROTONOSUPPORT: return " Protocol not supported \n";
    case ESOCKTNOSUPPORT: return " Socket type not supported \n";
    // Linux gives ENOTSUP the same number as EOPNOTSUPP, so an unsupported operation on something
    // other than a socket also gets this socket text.
    case EOPNOTSUPP: return " Operation not supported on socket \n";
    case EPFNOSUPPORT: return " Protocol family not supported \n";
    case EAFNOSUPPORT: return " Address family not supported by protocol family \n";
    case EADDRINUSE: return " Address already in use \n";
    case EADDRNOTAVAIL: return " Can't assign requested address \n";
    case ENETDOWN: return " Network is down \n";
    case ENETUNREACH: return " Network is unreachable \n";
    case ENETRESET: return " Network dropped connection on reset \n";
    case ECONNABORTED: return " Software caused connection abort \n";
    case ECONNRESET: return " Connection reset by peer \n";
    case ENOBUFS: return " No buffer space available \n";
    case EISCONN: return " Socket is already connected \n";
    case ENOTCONN: return " Socket is not connected \n";
    case ESHUTDOWN: return " Can't send after socket shutdown \n";
    case ETOOMANYREFS: return " Too many references: can't splice \n";
    case ETIMEDOUT: return " Connection timed out \n";
    case ECONNREFUSED: return " Connection refused \n";
    case EHOSTDOWN: return " Host is down \n";
    case EHOSTUNREACH: return " No route to host \n";
    case EALREADY: return " Operation already in progress \n";
    case EINPROGRESS: return " Operation now in progress \n";
    case ESTALE: return " Stale NFS file handle \n";
    // Catches 0, negative values and codes without a case, so the result is never null. A call
    // that returns a negated error number must have its sign turned first: -2 ends up here, while
    // 2 is ENOENT on Linux.
    default: return " unknown error\n";
  }
}

// The number comes in as a parameter and errno itself is not read. Callers should save errno
// directly after the failed call, since any library call in between may change it.
void sys_err_msg(int errnum, std::FILE* out) {
  // The number is printed even when the text is the unknown one, so such a code can still be
  // identified. For ENOENT on Linux the line reads "errno = 2:", a tab, then " No such file or
  // directory ".
  std::fprintf(out, "\nerrno = %d:\t", errnum);
  // The text is written as it is, not used as a format, and its own newline ends the message.
  // Nothing is flushed here.
  std::fputs(sys_err_text(errnum), out);
}

}  // namespace kv
