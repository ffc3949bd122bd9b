#include "Exceptions.h"

namespace quirla {

EReadError::EReadError() : Exception("ストリームからの読み込みエラー") {}

EWriteError::EWriteError() : Exception("ストリームへの書き込みエラー") {}

// The file name is inserted as text, never used as a format.
EFOpenError::EFOpenError(const std::string& FileName)
    : Exception("ファイル " + FileName + " は開けません") {}

EFCreateError::EFCreateError(const std::string& FileName)
    : Exception("ファイル " + FileName + " を作成できません") {}

EOutOfMemory::EOutOfMemory() : Exception("メモリが不足しています。") {}

} // namespace quirla
