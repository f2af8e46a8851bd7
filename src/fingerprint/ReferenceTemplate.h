#pragma once

namespace ridgemark::fingerprint {

// The reference template of the test commands: one finger's text template as the reader
// exported it, 656 characters. On the simulated reader it is finger "ref2068"; placing that
// finger matches it.
inline constexpr char kReferenceTemplate[] =
    "Uk0BAQAB6wFeHuMIOByVIPwlJm7kIZJ2ICBriMwhOpDYJymy2CNi1Mwnq9bMJpfiOCES/rQlPSSxJesosSDARgkhX2p9JUBq"
    "lSU2dJEji36JJ86COSVPkqEl65o5ISyqrSdptIkhsrZ5J6PglSPI7HEjXPiBIXUAniHYBJ4lriimIcFTD4MYDUidCsNqCMSQ"
    "C8BTH4jXBoWmA4aIB4QRAcpyCQTqDsFqGIiNBYmNB8cpCQPqHkWsD8kPBAYGDIKmE0SsHwetAwUGHIKIFwrLCseOAcQpGQWt"
    "E0mtAIvNC0mFDoONFQ0vBkcyEEiFHketEIONF8QPFAbLGssrAgVRG1BRBc+oB1DqCMorEk4sBI1LDpLtClQOCAjzElLIBYxL"
    "HpdOCQgvFpNmC88HEJapBlBqD9CiDVPGBM4HAMuoF8+iHVXHCVPHAkvqGNaqDE4rERcsA9itBdQHAk3IFZdJDFmtCE/GFI5m"
    "G1DHEtYHA9IHEpmtCxzOCUwOGFDHGVNpHo/pGg4vHdMHExrpCY6pFhuKBpgmC9mIBJJJHBEsE5cmG1npAJ2JBltMDhxFA9eI"
    "FFjpEB2qC1vGABbpGVPNFpWPE1rGEBaKFlhMHh3PARlFE50LDpctFBiuEZiJFhmqG5wLHlduGHdtjho=";

static_assert(sizeof(kReferenceTemplate) - 1 == 656);

}  // namespace ridgemark::fingerprint
