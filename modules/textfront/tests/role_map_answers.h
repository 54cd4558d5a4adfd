// The roles that the role maps gave when they were first written, for
// textfront_role_answers_test.cpp: the tags of the tabled maps, and per map
// (and with RAWTAGS or not) the answers over the test's tag space as runs
// of role letters.
#pragma once

#include <cstddef>
#include <string_view>

namespace role_answers {

// One recorded answer sheet: which map was asked, in which mode, and what it gave over the whole
// tag space. It is a plain aggregate, and kAnswers fills it by position, so the order of the
// members is part of the format. Since name and runs have the same type, swapping those two would
// still compile and would put the answers where the name belongs. The views own no text; they
// point at string literals, which live as long as the program, so entries can be copied freely. An
// entry pointing at a temporary string would dangle.
struct recorded_map {
  // Not a unique key by itself: kAnswers holds two entries under the same name, one with raw false
  // and one with raw true, so a lookup has to compare both members. Stopping at the first match on
  // the name would find the entry with raw false, because that one stands first in each pair.
  std::string_view name;
  // The two modes are recorded apart because they differ at most positions. For ten of the eleven
  // names the raw entry is the single run ".20252", one mark for the whole space. Spanish is the
  // exception: its raw entry keeps a run of f and a run of n among the dots. A reader of the table
  // therefore cannot take a raw entry to be uniform and must expand it like the others.
  bool raw;  // under RAWTAGS
  // Run-length text: one character, then a decimal count of how many tags in a row got it. Dutch
  // without RAWTAGS starts "b32c31a34", so counting from 0, tags 0 to 31 have b, 32 to 62 have c
  // and 63 to 96 have a. The dot is a mark like the letters and uses up positions too. There are
  // no separators: the next character that is no digit ends a count, and a run of one still
  // carries its 1, as in "b1.64a1". No tag is named, so an answer is tied to its tag by position
  // alone.
  std::string_view runs;
};

// Every tag of the Spanish, Portuguese, Italian and unchosen tables, once.
inline constexpr std::string_view kTableTags =
    "A Afp Afs Amp Ams ABBREV Adv INTJ sep newline CONJ COORDCONJ DET DETfp DETfs DETmp "
    "DETms PREPDET PREPDETms N Nfp Nfs Nmp Nms alpha file inc url date digit time PN PNG "
    "PNGO PREP PREP+[~_de] PREPPRON1s PREPPRON2s PREPPRON3s PRON PRON+ind PRON+indp "
    "PRON+inds PRON+inter PRON+oc1fp PRON+oc1mp PRON+oc1s PRON+oc2fp PRON+oc2mp PRON+oc2p "
    "PRON+oc2s PRON+oc3fp PRON+oc3fs PRON+oc3mp PRON+oc3ms PRON+oc3ns PRON+oc3p PRON+oc3s "
    "PRON+od1p PRON+od1s PRON+od2p PRON+od2s PRON+od3fp PRON+od3fs PRON+od3mp PRON+od3ms "
    "PRON+oi1p PRON+oi1s PRON+oi2p PRON+oi2s PRON+oi3p PRON+oi3s PRON+relat PRON+rf1p "
    "PRON+rf1s PRON+rf2p PRON+rf2s PRON+rf3p PRON+rf3s PRON+su1fp PRON+su1mp PRON+su1s "
    "PRON+su2fp PRON+su2mp PRON+su2s PRON+su3fp PRON+su3fs PRON+su3mp PRON+su3ms PRON+su3ns "
    "PRON+su3p PRON+su3s PRON1+indfp PRON1+indfs PRON1+indmp PRON1+indms PRON1+interfp "
    "PRON1+interfs PRON1+intermp PRON1+interms PRON1+Poss1pfp PRON1+Poss1pfs PRON1+Poss1pmp "
    "PRON1+Poss1pms PRON1+Poss1sfp PRON1+Poss1sfs PRON1+Poss1smp PRON1+Poss1sms "
    "PRON1+Poss2pfp PRON1+Poss2pfs PRON1+Poss2pmp PRON1+Poss2pms PRON1+Poss2sfp "
    "PRON1+Poss2sfs PRON1+Poss2smp PRON1+Poss2sms PRON1+Poss3spfp PRON1+Poss3spfs "
    "PRON1+Poss3spmp PRON1+Poss3spms PRON1+relatfp PRON1+relatfs PRON1+relatmp PRON1+relatms "
    "PRON4+interfp PRON4+interfs PRON4+intermp PRON4+interms PRON4+relatfp PRON4+relatfs "
    "PRON4+relatmp PRON4+relatms PRON3p PRON3s PRONfp PRONfs PRONmp PRONms PRONns V VA1p "
    "VA1s VA2p VA2s VA3p VA3s VC1p VC1s VC2p VC2s VC3p VC3s VF1p VF1s VF2p VF2s VF3p VF3s "
    "VI1p VI1s VI2p VI2s VI3p VI3s VM1p VM1s VM2p VM2s VM3p VM3s VN1p VN1s VN2p VN2s VN3p "
    "VN3s VO1p VO1s VO2p VO2s VO3p VO3s VP1p VP1s VP2p VP2s VP3p VP3s VS1p VS1s VS2p VS2s "
    "VS3p VS3s VH VHfp VHfs VHmp VHms VB VB+la VB+las VB+le VB+les VB+lo VB+los VB+me "
    "VB+me+la VB+me+las VB+me+lo VB+me+los VB+nos VB+nos+la VB+nos+las VB+nos+lo VB+nos+los "
    "VB+os VB+os+la VB+os+las VB+os+lo VB+os+los VB+se VB+se+la VB+se+las VB+se+le VB+se+les "
    "VB+se+lo VB+se+los VB+se+me VB+se+nos VB+se+os VB+se+te VB+te VB+te+la VB+te+las "
    "VB+te+lo VB+te+los VE VE+la VE+las VE+le VE+les VE+lo VE+los VE+me VE+me+la VE+me+las "
    "VE+me+lo VE+me+los VE+nos VE+nos+la VE+nos+las VE+nos+lo VE+nos+los VE+os VE+os+la "
    "VE+os+las VE+os+lo VE+os+los VE+se VE+se+la VE+se+las VE+se+le VE+se+les VE+se+lo "
    "VE+se+los VE+se+me VE+se+nos VE+se+os VE+se+te VE+te VE+te+la VE+te+las VE+te+lo "
    "VE+te+los VZ1p VZ1p+la VZ1p+las VZ1p+le VZ1p+les VZ1p+lo VZ1p+los VZ1p+nos VZ1p+nos+la "
    "VZ1p+nos+las VZ1p+nos+lo VZ1p+nos+los VZ1p+os VZ1p+os+la VZ1p+os+las VZ1p+os+lo "
    "VZ1p+os+los VZ1p+se+la VZ1p+se+las VZ1p+se+lo VZ1p+se+los VZ1p+te VZ1p+te+la "
    "VZ1p+te+las VZ1p+te+lo VZ1p+te+los VZ2p VZ2p+la VZ2p+las VZ2p+le VZ2p+les VZ2p+lo "
    "VZ2p+los VZ2p+me VZ2p+me+la VZ2p+me+las VZ2p+me+lo VZ2p+me+los VZ2p+nos VZ2p+nos+la "
    "VZ2p+nos+las VZ2p+nos+lo VZ2p+nos+los VZ2p+os VZ2p+os+la VZ2p+os+las VZ2p+os+lo "
    "VZ2p+os+los VZ2p+se+la VZ2p+se+las VZ2p+se+lo VZ2p+se+los VZ2s VZ2s+la VZ2s+las VZ2s+le "
    "VZ2s+les VZ2s+lo VZ2s+los VZ2s+me VZ2s+me+la VZ2s+me+las VZ2s+me+lo VZ2s+me+los "
    "VZ2s+nos VZ2s+nos+la VZ2s+nos+las VZ2s+nos+lo VZ2s+nos+los VZ2s+se+la VZ2s+se+las "
    "VZ2s+se+lo VZ2s+se+los VZ2s+te VZ2s+te+la VZ2s+te+las VZ2s+te+lo VZ2s+te+los VZ3p "
    "VZ3p+la VZ3p+las VZ3p+le VZ3p+les VZ3p+lo VZ3p+los VZ3p+me VZ3p+me+la VZ3p+me+las "
    "VZ3p+me+lo VZ3p+me+los VZ3p+nos VZ3p+nos+la VZ3p+nos+las VZ3p+nos+lo VZ3p+nos+los "
    "VZ3p+se VZ3p+se+la VZ3p+se+las VZ3p+se+le VZ3p+se+les VZ3p+se+lo VZ3p+se+los VZ3p+se+me "
    "VZ3p+se+nos VZ3p+se+os VZ3p+se+te VZ3s VZ3s+la VZ3s+las VZ3s+le VZ3s+les VZ3s+lo "
    "VZ3s+los VZ3s+me VZ3s+me+la VZ3s+me+las VZ3s+me+lo VZ3s+me+los VZ3s+nos VZ3s+nos+la "
    "VZ3s+nos+las VZ3s+nos+lo VZ3s+nos+los VZ3s+se VZ3s+se+la VZ3s+se+las VZ3s+se+le "
    "VZ3s+se+les VZ3s+se+lo VZ3s+se+los VZ3s+se+me VZ3s+se+nos VZ3s+se+os VZ3s+se+te VZ3s+os "
    "VZ3s+os+la VZ3s+os+las VZ3s+os+lo VZ3s+os+los ASfp ASfs ASmp ASms Smp Sms ADV "
    "INDEFPROadv INTPROadv PREPADV RELPROAdv DEMPROfp DEMPROfs DEMPROmp DEMPROms DEMPROns "
    "DJPRON1fp DJPRON1mp DJPRON1s DJPRON2fp DJPRON2mp DJPRON2s DJPRON3fp DJPRON3fs DJPRON3mp "
    "DJPRON3ms DJPRON3np DJPRON3ns DJPRON3p DJPRON3s DOPRO1p DOPRO1s DOPRO2p DOPRO2s "
    "DOPRO3fp DOPRO3fs DOPRO3mp DOPRO3ms DOPRO3ns INDEFPROap INDEFPROas INDEFPROfp "
    "INDEFPROfs INDEFPROhp INDEFPROhs INDEFPROmp INDEFPROms INTPROap INTPROas INTPROfp "
    "INTPROfs INTPROhp INTPROhs INTPROmp INTPROms IOPRO1p IOPRO1s IOPRO2p IOPRO2s IOPRO3fp "
    "IOPRO3fs IOPRO3mp IOPRO3ms POSSPRO1pfp POSSPRO1pfs POSSPRO1pmp POSSPRO1pms POSSPRO2pfp "
    "POSSPRO2pfs POSSPRO2pmp POSSPRO2pms POSSPRO2sfp POSSPRO2sfs POSSPRO2smp POSSPRO2sms "
    "POSSPRO3pfp POSSPRO3pfs POSSPRO3pmp POSSPRO3pms POSSPRO3sfp POSSPRO3sfs POSSPRO3smp "
    "POSSPRO3sms PRO RELPROfp RELPROfs RELPROmp RELPROms RELPRO ROPRO1p ROPRO1s ROPRO2p "
    "ROPRO2s ROPRO3p ROPRO3s SPRON1fp SPRON1mp SPRON1s SPRON2fp SPRON2mp SPRON2s SPRON3fp "
    "SPRON3fs SPRON3mp SPRON3ms SPRON3p SPRON3s PREPDETfp PREPDETfs PREPDETI PREPDETmp DNUM "
    "XL PFX VBC VD1p VD1s VD2p VD2s VD3p VD3s VCs VG VJ1p VJ1s VJ2p VJ2s VJ3p VJ3s VU1p VU1s "
    "VU2p VU2s VU3p VU3s VV1p VV1s VV2p VV2s VV3p VV3s VY1p VY2p VY2s VY3p VY3s AVV AVV+XINC "
    "CONG CONG+XINC COORDCONG DJPRO1fp DJPRO1mp DJPRO1s DJPRO2fp DJPRO2mp DJPRO2s DJPRO3fp "
    "DJPRO3fs DJPRO3mp DJPRO3ms DJPRO3np DJPRO3ns DJPRO3p DJPRO3s DOPRO3p DOPRO3s IOPRO3p "
    "IOPRO3s PROfp PROfs PROmp PROms SPRO1fp SPRO1mp SPRO1s SPRO2fp SPRO2mp SPRO2s SPRO3fp "
    "SPRO3fs SPRO3mp SPRO3ms SPRO3p SPRO3s SPROfs SPROms ESC ESC+XINC N600 PAA302mp PAA302ms "
    "PAA303mp PAA303ms PAA41fp PAA41fs PAA41ms PAC302mp PAC302ms PAC305mp PAC305ms PAC41fp "
    "PAC41fs PADA302mp PADA302ms PADA303mp PADA303ms PADA41fp PADA41fs PADA41ms PADI302mp "
    "PADI302ms PADI306mp PADI306ms PADI41fp PADI41fs PADI41ms PAI302mp PAI302ms PAI306mp "
    "PAI306ms PAI41fp PAI41fs PAP306mp PAP306ms PAS302mp PAS302ms PAS304mp PAS304ms PAS41fp "
    "PAS41fs PAS41ms PAT302mp PAT302ms PAT303mp PAT303ms PAT41fp PAT41fs PREFIX PREPPROfp "
    "PREPPROfs PREPPROmp PREPPROms PREP+XINC PX PX+XINC SUFFIX SX VGerund VG+PRT VG+si+PRT "
    "VG+si+si VG+si VH1p VH1s VH2p VH2s VH3p VH3s VI+PRO VI+PRT VI+Rfl VI VK1p VK1s VK2p "
    "VK2s VK3p VK3s Vpastpart VQ1p VQ2p VQ2s VQ3p VQ3s VUfp VUfs VUmp VUms VW1p VW1s VW2p "
    "VW2s VW3p VW3s VX1p VX1s VX2p VX2s VX3p VX3s VY1s VZfp VZfs VZmp VZms CONJC CONJS XI "
    "PNGfp PNGfs PNGmp PNGms PRO1p PRO1s PRO2p PRO2s PRO3fp PRO3fs PRO3mp PRO3ms PRO3p PRO3s "
    "Vpp";

// The size of the tag space.
inline constexpr size_t kTagCount = 20252;

// The counts of an entry have to add up to kTagCount. Spanish under RAWTAGS shows it: 1884 + 15 +
// 7363 + 256 + 10734 = 20252, which puts f at positions 1884 to 1898 and n at 9262 to 9517,
// counting from 0. Without RAWTAGS the same two runs start one earlier, at 1883 and 9261. A tag
// added to or moved within the space shifts the answers after it, so the entries and kTagCount
// have to change together. The quoted pieces are joined before they are read, and a break may
// split a run: ".1" and "22m1" in Spanish make ".122m1".
inline constexpr recorded_map kAnswers[] = {
    {"german", false,
     "b97c33b462.559e575j125f54j510k564.4545i510j31i31.560n184.2f1i1m1n1.2f1i1m1n1.1n6.1f1i1m1"
     "n1.2f1i1m1n1.3f1i1m1n1.2f1i1m1n1.1n6.1f1i1m1n1.2f1i1m1n1.3f1i1m1n1.2f1i1m1n1.1n6.1f1i1m1"
     "n1.2f1i1m1n1.1m33.2f1i1m1n1.2f1i1m1n1.1n6.1f1i1m1n1.2f1i1m1n1.3f1i1m1n1.2f1i1m1n1.1n6.1f"
     "1i1m1n1.2f1i1m1n1.3f1i1m1n1.2f1i1m1n1.1n6.1f1i1m1n1.2f1i1m1n1.1o45.2f1i1m1n1.2f1i1m1n1.1"
     "n6.51f1i1m1n1.2f1i1m1n1.3i3m45n294.2f1i1m1n1.2f1i1m1n1.1n6.1f1i1m1n1.2f1i1m1n1.3f1i1m1n1"
     ".2f1i1m1n1.1n6.1f1i1m1n1.2f1i1m1n1.3f1i1m1n1.2f1i1m1n1.1n6.1f1i1m1n1.2f1i1m1n1.6f1i1m1n1"
     ".2f1i1m1n1.1n6.1f1i1m1n1.2f1i1m1n1.3f1i1m1n1.2f1i1m1n1.1n6.1f1i1m1n1.2f1i1m1n1.3f1i1m1n1"
     ".2f1i1m1n1.1n6.1f1i1m1n1.2f1i1m1n1.3f1i1m1n1.2f1i1m1n1.1n6.1f1i1m1n1.2f1i1m1n1.2907q1417"
     "n559.1684j565.3i562h562p562j562i562.559"},
    {"german", true, ".20252"},
    {"spanish", false,
     "b1.64a1.455b1.1b1.2b1.1b1.948e1.16e1.388f16.3082g1.2542i1.500i1.1i1.2i1.1i1.1026o1.6o2.1"
     "22m1.4m1.5f1.10f1.3m1.2m1.2m1.38n257.3137q1.33q1.1q1.2q1.1q1.2q1.1q1.31q1.1q2.2q2.2q2.3q"
     "1.1q2.2q2.4q1.1q2.2q2.4q1.1q2.2q2.4q1.1q2.2q2.2q2.3q1.2q1.2q1.2q1.3q1.1q2.2q2.37q1.1q1.2"
     "q1.1q1.2q1.1q1.49q1.1q2.2q2.2q2.3q1.1q2.2q2.4q1.1q2.2q2.4q1.1q2.2q2.4q1.1q2.2q2.2q2.3q1."
     "2q1.2q1.2q1.3q1.1q2.2q2.35q1.1q1.2q1.1q1.2q1.1q1.77q1.16q1.1q1.2q1.1q1.12q1.1q1.2q1.1q1."
     "2q1.1q1.65q1.1q1.2q1.1q1.2q1.1q1.33q1.1q1.2q1.1q1.2q1.1q1.33q1.1q1.2q1.1q1.2q1.1q1.32q1."
     "1q1.2q1.1q1.2q1.1q1.16q1.1q1.2q1.1q1.2q1.1q1.210q1.1q2.2q2.2q2.3q1.1q2.2q2.4q1.1q2.2q2.4"
     "q2.2q2.3q1.1q2.2q2.5q1.1q2.2q2.2q2.3q1.1q2.2q2.4q1.1q2.2q2.4q1.1q2.2q2.4q2.2q2.3q1.1q2.2"
     "q2.2q2.3q1.1q2.2q2.4q1.1q2.2q2.4q2.2q2.3q1.1q2.2q2.5q1.1q2.2q2.2q2.3q1.1q2.2q2.4q1.1q2.2"
     "q2.4q1.1q2.2q2.2q2.3q1.2q1.2q1.2q1.3q1.1q2.2q2.2q2.3q1.1q2.2q2.4q1.1q2.2q2.4q1.1q2.2q2.4"
     "q1.1q2.2q2.2q2.3q1.2q1.2q1.2q1.2353i1.499j1.2j1.64i1.499i1.561h1.561p1.561j1.561i1.622"},
    {"spanish", true, ".1884f15.7363n256.10734"},
    {"french", false,
     "b97c33b462.559e575f689.2241g632.2236i572.559o2m6o6n6o82m6o21n6o51m6o6n6o13m6o6n6o13m6o6n"
     "6o13m6o6n6o15m6o6n6o13m6o6n6o13m6o6n6o13m6o20n6o13m6o6n6o63m49n294o1m6o6n6o13m6o6n6o13m6"
     "o6n6o16m6o6n6o13m6o6n6o13m6o6n6o13m6o6n6o12.2906q1417.559k563.1121j565.3o562h562p562j562"
     "i562.559"},
    {"french", true, ".20252"},
    {"portuguese", false,
     "b1.121c1.250b1.1b1.2b1.1b1.140b1.1b1.2b1.1b1.948e1.381n1.1n1.2n1.1n1.2n1.13f1.5f1.1f1.2f"
     "1.1f1.129n1.2n1.1n1.3n1.2n1.1n1.3n1.1n1.2n1.1n1.2n1.1n1.1n1.1n1.70j1.27n1.1n1.2n1.1n1.3n"
     "1.1n1.2n1.1n1.2n1.2758c1.1n1.1n1.2n1.1n1.2n1.1n1.2n1.1n1.22g1.4c1.1n1.1n1.2n1.1n1.2n1.1n"
     "1.2n1.1n1.29n1.1n1.2n1.1n1.3n1.1n1.2n1.1n1.2470i1.500i1.1i1.2i1.1i1.925m1.100o1.6o1.57n1"
     ".1n1.2n1.1n1.2n1.1n1.2n1.1n1.2n1.1n1.2n1.1n1.2n1.1n1.2n1.1n1.2n1.1n1.2n1.1n1.18m1.7c1.2f"
     "2.2f1.1f1.2f1.1f1.22n1.1205n1.1c1.2n1.1n1.2n1.1n1.201n1.1n1.2n1.1n1.2n1.1n1.607n1.2n1.1n"
     "1.3n1.2n1.1n1.3n1.1n1.2n1.1n1.1n1.1n1.166b1.1b1.1181q1.77q1.89q1.33q1.1q1.2q1.1q1.2q1.1q"
     "1.1q1.3q1.1q1.2q1.1q1.2q1.1q1.153q1.1q1.2q1.1q1.2q1.1q1.31q1.45q1.16q1.1q1.2q1.1q1.12q1."
     "1q1.2q1.1q1.2q1.1q1.4q1.1q1.2q1.1q1.2q1.1q1.48q1.1q1.2q1.1q1.2q1.1q1.33q1.4q1.1q1.2q1.1q"
     "1.78q1.1q1.2q1.1q1.2q1.1q1.16q1.1q1.2q1.1q1.2q1.1q1.33q1.1q1.2q1.1q1.2q1.1q1.43q1.1q1.2q"
     "1.1q1.2q1.1q1.93q1.4q1.1q1.2q1.1q1.1249i1.1430i1.499j1.2j1.64i1.499i1.561h1.561p1.561j1."
     "561i1.622"},
    {"portuguese", true, ".20252"},
    {"italian", false,
     "b1.443b1.1b1.74b1.1b1.2b1.1b1.943e1.1e1.17e1.366n1.1n1.2n1.1n1.2n1.13f1.5f1.1f1.2f1.1f1."
     "91n1.2n1.1n1.3n1.2n1.1n1.3n1.1n1.2n1.1n1.2n1.1n1.1n1.1n1.136n1.1n1.2n1.1n1.3n1.1n1.2n1.1"
     "n1.2n1.1n1.1n1.573g1.1g1.2178c1.1n1.1n1.2n1.1n1.4n1.2n1.1n1.27c1.1n1.1n1.2n1.1n1.2n1.1n1"
     ".2n1.1n1.29n1.1n1.2n1.1n1.3n1.1n1.2n1.1n1.1n1.1n1.2466i1.32i1.467i1.1i1.2i1.1i1.656m1.1m"
     "1.2m1.1m1.2m1.1m1.2m1.2m1.1m1.2m1.1m1.2m1.1m1.2m1.1m1.2m1.1m1.2m1.1m1.2m1.2m1.1m1.2m1.1m"
     "1.2m1.1m1.2m1.8m1.1m1.2m1.1m1.2m1.1m1.14m1.1m1.2m1.1m1.2m1.1m1.2m1.1m1.2m1.3m1.1m1.2m1.1"
     "m1.2m1.1m1.231o1.6o1.57n1.1n1.2n1.1n1.2n1.1n1.2n1.1n1.2n1.1n1.2n1.1n1.2n1.1n1.2n1.1n1.2n"
     "1.1n1.2n1.1n1.16m1.1m1.1m1.32m1.1m1.2m1.1m1.2n1.25n1.257n1.1n1.2n1.1n1.95m1.1m1.816n1.1c"
     "1.2n1.1n1.2n1.1n1.201n1.1n1.2n1.1n1.2n1.1n1.574n1.2n1.1n1.3n1.2n1.1n1.3n1.1n1.2n1.1n1.1n"
     "1.1n1.35n1.2n1.40m1.56m1.1246q1.385q1.1q1.2q1.1q1.2q1.1q1.31q1.1q1.2q1.1q1.2q1.27q1.7q1."
     "1q1.1q1.2q1.1q1.2q1.1q1.12q1.1q1.1q1.2q1.19q1.1q1.2q1.1q1.2q1.1q1.32q1.1q1.2q1.1q1.2q1.1"
     "q1.155q1.2q1.1q1.2q1.1q1.88q1.1q1.2q1.1q1.54q1.1q1.2q1.1q1.2q1.1q1.3q1.1q1.2q1.1q1.2q1.1"
     "q1.32q1.1q1.2q1.1q1.2q1.1q1.331q1.1q1.2q1.1q1.34q1.2306i1.499j1.2j1.64i1.499i1.561h1.561"
     "p1.561j1.561i1.622"},
    {"italian", true, ".20252"},
    {"dutch", false,
     "b32c31a34c421.1c73.559l311e47l217j125f54j510.5109i572.559m14n6m109n6m63n6m25n6m25n6m25n6"
     "m27n6m25n6m25n6m12o45m13n6m112n294m13n6m25n6m25n6m28n6m25n6m25n6m25n6m12.559n590.1757q78"
     "k122q1217n559i563.1121j565.3i562h562p562j562o562.559"},
    {"dutch", true, ".20252"},
    {"swedish", false,
     "b63a34c33b462.559e575f379j34f276.2241b20g6b25g6b25g6b25g6b25g6b25g6b25g6b25g6b25g6b48g31"
     "b50g6b25g6b25g6b25g6b25g6b25g6b25g6b25g6b6.2236i572.559m14n6m109n6m63n6m25n6m25n6m25n6m2"
     "7n6m25n6m25n6m12o45m13n6m112n294m13n6m25n6m25n6m28n6m25n6m25n6m25n6m12.2906q78k122q1217."
     "2243j565.3i562h562p562j562o562.559"},
    {"swedish", true, ".20252"},
    {"polish", false,
     "b63a34c33b462.559e575.2930g632.2236i376j31i165.559o2m6o24n153o1m6o25m6o25m6o25m6o27m6o25"
     "m6o25m6o70m6o75m49o295m6o25m6o25m6o28m6o25m6o25m6o25m6o24.2906q32r46q1339.2243j565.3i373"
     "j31i158h562p562j562o562.559"},
    {"polish", true, ".20252"},
    {"chinese", false,
     "b1i96c33i62b31i263b31i634e575c689k1123q559b559o632n559d559o559j559i1o189i31o248i31o72d55"
     "9m1094j559n590b639i1o186i31o248i31o62k1i465k31i62q1i217c46i166q46i842q31i68p559.563d559b"
     "559.3j565.3p562.2807"},
    {"chinese", true, ".20252"},
    {"japanese", false,
     ".223b31.165c36d31.665d280e31d264c348n31f34c276.2241g632.559o559.559f559i283j31i258.559k1"
     "094.1149p218k31p165k7i6k18p34k31p129.1118q1417.2243j565.3p562h562p562.1683"},
    {"japanese", true, ".20252"},
    {"alt", false,
     "b1.121c1.398b1.1b1.2b1.1b1.949e1.1e1.402f1.5f1.1f1.2f1.1f1.234j1.2849g1.2542i1.500i1.1i1"
     ".2i1.1i1.925m1.100o1.6o1.3o1.1o1.2o1.1o1.112m1.10f1.3f1.4f1.1f1.22n1.1n1.1n1.2n1.1n1.3n1"
     ".1n1.2n1.1n1.1n1.1n1.259n1.1n1.2n1.1n1.3128q1.33q1.1q1.2q1.1q1.2q1.1q1.31q1.123q1.1q1.2q"
     "1.1q1.2q1.1q1.49q1.121q1.1q1.2q1.1q1.2q1.1q1.94q1.1q1.2q1.1q1.12q1.1q1.2q1.1q1.2q1.1q1.6"
     "5q1.1q1.2q1.1q1.2q1.1q1.124q1.1q1.2q1.1q1.2q1.1q1.16q1.1q1.2q1.1q1.2q1.1q1.210q1.60q1.59"
     "q1.251q1.840i1.1463i1.499j1.2j1.64i1.499i1.561h1.561p1.561j1.561i1.622"},
    {"alt", true, ".20252"},
};

}  // namespace role_answers
