// The script XML classes: wrappers of an XML implementation's documents and
// nodes. The runtime holds no parser; an implementation installed in
// gpKytXmlImpl creates the documents.
#pragma once

#include "Kyt/KytObject.h"

// One node of an implementation's document. Texts are null-terminated UTF-8
// owned by the implementation; a null name or value ends an attribute walk.
class IKytXmlNode {
  public:
    virtual ~IKytXmlNode() {}
    virtual void GetFirstAttribute(const char** pszName, const char** pszValue) = 0;
    virtual void GetNextAttribute(const char** pszName, const char** pszValue) = 0;
    virtual void SetAttribute(const char* szName, const char* szValue) = 0;
    // The child walk: the first child, then each next one; null at the end.
    virtual IKytXmlNode* StartChildWalk() = 0;
    virtual IKytXmlNode* NextChildOfWalk() = 0;
    virtual IKytXmlNode* GetFirstChild() = 0;
    virtual int HasChildNodes() = 0;
    virtual IKytXmlNode* GetLastChild() = 0;
    virtual IKytXmlNode* GetNextSibling() = 0;
    virtual const char* GetNodeName() = 0;
    virtual void SetNodeName(const char* szName) = 0;
    virtual int GetNodeType() = 0;
    virtual const char* GetNodeValue() = 0;
    virtual void SetNodeValue(const char* szValue) = 0;
    virtual IKytXmlNode* GetParentNode() = 0;
    virtual IKytXmlNode* GetPreviousSibling() = 0;
    virtual const char* Serialise() = 0;
};

// A document; deleting it frees its nodes.
class IKytXml : public IKytXmlNode {
  public:
    virtual const char* GetContentType() = 0;
    virtual const char* GetDocTypeDecl() = 0;
    virtual int GetBytesTotal() = 0;
    virtual int GetBytesLoaded() = 0;
    virtual int GetIgnoreWhite() = 0;
    virtual void Load(const char* szUrl) = 0;
    virtual int GetLoaded() = 0;
    virtual void Parse(const char* szMarkup) = 0;
    virtual int GetStatus() = 0;
};

class IKytXmlImpl {
  public:
    virtual ~IKytXmlImpl() {}
    // A new document from the source text (or empty for null); null when
    // none can be made.
    virtual IKytXml* CreateDocument(const char* szSource) = 0;
};

// Null unless a host installs an implementation; without one, scripts
// cannot construct XML objects.
extern IKytXmlImpl* gpKytXmlImpl;

class KytXmlNode : public KytObject {
  public:
    static constexpr s32 kHashSize = 8;
    // pDocument is the document's script value, held so the node stays valid
    // as long as the wrapper lives.
    KytXmlNode(IKytXmlNode* pNode, KytValue* pDocument);
    static void CleanNativeFunctions();

    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;
    bool objectMemberSet(KytValue* pContext, const ZoStringC* pName, KytValue* pValue) override;
    void PreDestroy() override;
    void DestroyGCPointers() override;
    void RegisterReferences() override;

    static KytValue* hasChildNodes(KytValue* pThis, int nArgs);
    static KytValue* toString(KytValue* pThis, int nArgs);
    static KytValue* doNothing(KytValue* pThis, int nArgs);

    static KytNativeFunction* psMethod_appendChild;
    static KytNativeFunction* psMethod_cloneNode;
    static KytNativeFunction* psMethod_hasChildNodes;
    static KytNativeFunction* psMethod_insertBefore;
    static KytNativeFunction* psMethod_removeNode;
    static KytNativeFunction* psMethod_toString;

    IKytXmlNode* pIXmlNode;
    KytArray* paChildNodes; // always null: child arrays are made per request
    KytValue* mpDocument;

  protected:
    KytXmlNode(KytVirtualFunctionTable_Indices eType, IKytXmlNode* pNode, KytValue* pDocument);
};

class KytXml : public KytXmlNode {
  public:
    // Asks the installed implementation for a document (the text of a string
    // source, else none). Only made when gpKytXmlImpl is set.
    explicit KytXml(KytValue* pSource);
    static void CleanNativeFunctions();

    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;
    void PreDestroy() override;

    static KytValue* getBytesTotal(KytValue* pThis, int nArgs);
    static KytValue* getBytesLoaded(KytValue* pThis, int nArgs);
    static KytValue* load(KytValue* pThis, int nArgs);
    static KytValue* parseXml(KytValue* pThis, int nArgs);

    static KytNativeFunction* psMethod_getBytesTotal;
    static KytNativeFunction* psMethod_getBytesLoaded;
    static KytNativeFunction* psMethod_load;
    static KytNativeFunction* psMethod_parseXml;
};

// A snapshot of a node's attributes; writes go to the node.
class KytXmlAttributes : public KytObject {
  public:
    static constexpr s32 kHashSize = 8;
    KytXmlAttributes(IKytXmlNode* pNode, KytValue* pDocument);

    bool objectMemberSet(KytValue* pContext, const ZoStringC* pName, KytValue* pValue) override;
    void PreDestroy() override;
    void DestroyGCPointers() override;
    void RegisterReferences() override;

    IKytXmlNode* pIXmlNode;
    KytValue* mpDocument;
};

inline KytXmlNode* KytValue::c_xmlnode() {
    return static_cast<KytXmlNode*>(this);
}
inline KytXml* KytValue::c_xml() {
    return static_cast<KytXml*>(this);
}
inline KytXmlAttributes* KytValue::c_xmlattributes() {
    return static_cast<KytXmlAttributes*>(this);
}
