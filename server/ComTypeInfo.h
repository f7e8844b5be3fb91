// Type information: the ITypeLib and ITypeInfo interfaces with the records
// they hand out (TYPEATTR, FUNCDESC, ELEMDESC, TLIBATTR), laid out as the
// component object model lays them out. Velmora's type library describes the
// Kestrix class, its dual interface _Kestrix, its events __Kestrix and the
// alias of the earlier interface identifier.
#pragma once

#include "server/ComInterfaces.h"

namespace velmora::com {

// Gives clients a binary contract for discovering types and members at run time. A client starts
// from an ITypeLib, picks an ITypeInfo by index or GUID, and reads its TYPEATTR, whose counts
// bound the indexes for the other calls. An HREFTYPE met on the way becomes another ITypeInfo
// through GetRefTypeInfo. Records come out by pointer and go back through the matching Release
// method of the interface that gave them. Field order and the order of virtual functions are both
// part of the contract, so neither may be rearranged.
struct ITypeLib;
struct ITypeComp;  // not offered: GetTypeComp answers E_NOTIMPL
struct VARDESC;    // not offered: the types have no variables

using TYPEKIND = std::int32_t;
inline constexpr TYPEKIND TKIND_ENUM = 0;
inline constexpr TYPEKIND TKIND_RECORD = 1;
inline constexpr TYPEKIND TKIND_MODULE = 2;
inline constexpr TYPEKIND TKIND_INTERFACE = 3;
inline constexpr TYPEKIND TKIND_DISPATCH = 4;
inline constexpr TYPEKIND TKIND_COCLASS = 5;
inline constexpr TYPEKIND TKIND_ALIAS = 6;

using FUNCKIND = std::int32_t;
inline constexpr FUNCKIND FUNC_PUREVIRTUAL = 1;
inline constexpr FUNCKIND FUNC_DISPATCH = 4;

using INVOKEKIND = std::int32_t;
// These have the same values as DISPATCH_METHOD, DISPATCH_PROPERTYGET and DISPATCH_PROPERTYPUT, so
// a kind can be compared directly with the flags of an Invoke call.
inline constexpr INVOKEKIND INVOKE_FUNC = 1;
inline constexpr INVOKEKIND INVOKE_PROPERTYGET = 2;
inline constexpr INVOKEKIND INVOKE_PROPERTYPUT = 4;

using CALLCONV = std::int32_t;
inline constexpr CALLCONV CC_CDECL = 1;  // the platform's default convention

using SYSKIND = std::int32_t;
inline constexpr SYSKIND SYS_64BIT = 3;  // 64-bit pointers

// Stands for the type itself where a member is expected, as in GetDocumentation.
inline constexpr MEMBERID MEMBERID_NIL = -1;

// Bits to be combined in TYPEATTR::wTypeFlags: dual, automation-compatible and dispatchable
// together give 0x40 | 0x100 | 0x1000 = 0x1140.
inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
inline constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
inline constexpr WORD TYPEFLAG_FCONTROL = 0x20;
inline constexpr WORD TYPEFLAG_FDUAL = 0x40;
inline constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x80;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

// Bits that GetImplTypeFlags reports for an interface of a coclass; both together, 0x3, mark the
// default event interface, which the object calls rather than implements.
inline constexpr std::int32_t IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr std::int32_t IMPLTYPEFLAG_FSOURCE = 0x2;

inline constexpr WORD LIBFLAG_FCONTROL = 0x2;

// Bits for PARAMDESC::wParamFlags; a parameter passed both ways carries 0x1 | 0x2 = 0x3.
inline constexpr USHORT PARAMFLAG_FIN = 0x1;
inline constexpr USHORT PARAMFLAG_FOUT = 0x2;

// The union does not record which member is set, so read vt first; for a plain type such as VT_I4
// none of them applies. Descriptions nest: a pointer to an interface is VT_PTR whose lptdesc leads
// to a second TYPEDESC with VT_USERDEFINED and the hreftype.
struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;  // VT_PTR: the type pointed at
    void* lpadesc;
    HREFTYPE hreftype;  // VT_USERDEFINED: for GetRefTypeInfo
  };
  VARTYPE vt;
};

struct IDLDESC {
  std::uintptr_t dwReserved;
  USHORT wIDLFlags;
};

struct PARAMDESC {
  void* pparamdescex;
  USHORT wParamFlags;
};

// Both union members are a pointer-sized field followed by a USHORT, so wIDLFlags and wParamFlags
// occupy the same bytes and the flags read alike through either.
struct ELEMDESC {
  TYPEDESC tdesc;
  union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
};

// Valid indexes run from 0 to cFuncs - 1 for GetFuncDesc and to cImplTypes - 1 for
// GetRefTypeOfImplType. tdescAlias has meaning only when typekind is TKIND_ALIAS.
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
};

// lprgelemdescParam points at cParams entries in declaration order, the reverse of
// DISPPARAMS::rgvarg; elemdescFunc describes the return value. With 8-byte pointers, the first
// function after the seven of IDispatch has oVft 7 * 8 = 56.
struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  std::int16_t cParams;
  std::int16_t cParamsOpt;
  std::int16_t oVft;  // byte offset of the function in the dual interface's table
  std::int16_t cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
};

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** attributes) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** compiler) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** description) = 0;
  virtual HRESULT GetVarDesc(UINT index, VARDESC** description) = 0;
  virtual HRESULT GetNames(MEMBERID member, BSTR* names, UINT max_names, UINT* name_count) = 0;
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* reference) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, std::int32_t* flags) = 0;
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT name_count, MEMBERID* members) = 0;
  virtual HRESULT Invoke(void* instance, MEMBERID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* bad_argument) = 0;
  virtual HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* doc_string, DWORD* help_context,
                                   BSTR* help_file) = 0;
  virtual HRESULT GetDllEntry(MEMBERID member, INVOKEKIND kind, BSTR* dll_name, BSTR* entry_name,
                              WORD* ordinal) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE reference, ITypeInfo** type_info) = 0;
  virtual HRESULT AddressOfMember(MEMBERID member, INVOKEKIND kind, void** address) = 0;
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT GetMops(MEMBERID member, BSTR* mops) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attributes) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* description) = 0;
  virtual void ReleaseVarDesc(VARDESC* description) = 0;

 protected:
  // Protected and not virtual: nobody can delete through the interface pointer, so lifetime stays
  // with Release, and the function table gains no destructor entries that clients do not expect.
  ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
  // Returns the count itself, not an HRESULT, so it must not be tested with Failed.
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** type_info) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** type_info) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** attributes) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** compiler) = 0;
  virtual HRESULT GetDocumentation(std::int32_t index, BSTR* name, BSTR* doc_string, DWORD* help_context,
                                   BSTR* help_file) = 0;
  virtual HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) = 0;
  // found is read and written: on entry the room in both arrays, on return the number of matches.
  virtual HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** type_infos, MEMBERID* members,
                           USHORT* found) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attributes) = 0;

 protected:
  ~ITypeLib() = default;
};

}  // namespace velmora::com
