// Shell shortcuts (".lnk" files): the path of the file a shortcut points to,
// read from the shortcut's bytes as Microsoft's Shell Link binary format lays
// them out, since no shell link object exists on this system. No Qt here: the
// reader is also fed arbitrary bytes by a fuzzer.
#pragma once

#include <string>
#include <string_view>

namespace quirla {

// The extension of a file name: from the last "." after the last "/", dot
// included; empty when there is none.
std::string_view ExtractFileExt(std::string_view FileName);

// True when the extension of FileName is Ext, compared without regard to the
// case of ASCII letters (".PDF" is ".pdf"; "report.lnk.pdf" has ".pdf").
bool HasFileExt(std::string_view FileName, std::string_view Ext);

// The target of the shortcut FileName, or FileName unchanged when its
// extension is not ".lnk". Never throws: a shortcut that cannot be read,
// is not a shell link or names no file-system path gives "".
std::string ResolveLinkFile(const std::string& FileName);

// The target named by the bytes of a shell link file. LinkFolder is the
// folder the shortcut lies in; a relative target is resolved against it.
// Never throws; truncated, inconsistent or foreign bytes give "".
std::string ResolveShellLinkBytes(std::string_view Bytes, const std::string& LinkFolder);

} // namespace quirla
