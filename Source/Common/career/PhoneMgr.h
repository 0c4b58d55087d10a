// The phone inbox: messages in 'RAMP' filed under contacts of 'OCMP'.
#pragma once

#include "types.h"

enum PMTypeE : s32 { PMTYPE_INVALID = 0, PMTYPE_EMAIL = 1, PMTYPE_AUDIO = 2 };

enum PMContactTypeE : s32 {
    PMCONTACT_INVALID = -1,
    PMCONTACT_AGENT = 0,
    PMCONTACT_DRIVER = 1,
    PMCONTACT_FANTASYNPC = 2,
    PMCONTACT_CONTRACTOWNER = 3,
    PMCONTACT_FANTASYADMIN = 4,
    PMCONTACT_COUNT = 5,
};

enum : u16 { PM_NO_MESSAGE = 0xFFFF };
enum : u8 { PM_NO_CONTACT = 255 };

class PhoneMgr {
  public:
    PhoneMgr();
    ~PhoneMgr();
    static PhoneMgr* m_pSingleton;

    void NotifyCareerModeStarting(u8 uStarted);
    void NotifyCareerModeStopping();
    void SetForcedMsgID(u16 id) { m_idForcedMsg = id; }
    u16 GetForcedMsgID() const { return m_idForcedMsg; }
    u16 AddAgentMessage(s16 iAgentMessageID, PMTypeE eMsgType);
    // 0xFFFF when refused: contact 255, message template -1 or one 'SEMP' does not know.
    u16 AddMessage(s16 iSpecID, PMTypeE eMsgType, u8 uContactID, s16 iAgentMessageID,
                   s8 iChallengeInstanceID);
    // 255 when no contact can be made.
    u8 FindOrGenerateContactID(s32 idContactUnknown, PMContactTypeE eContactType);
    void PurgeUnnecesaryContacts();

    u16 m_idForcedMsg;
};

extern PhoneMgr s_PhoneMsgMgr;
