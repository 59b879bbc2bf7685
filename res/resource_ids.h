// Resource and control identifiers, shared by the resource script and the dialog code;
// plain macros, because the resource compiler reads this file too.
#pragma once

#define IDI_MAIN 128
#define IDD_MAIN 129

#define IDC_INPUT_PATH 1000
#define IDC_OUTPUT_PATH 1001
#define IDC_INPUT_LABEL 1002
#define IDC_BROWSE_INPUT 1003
#define IDC_BROWSE_OUTPUT 1004
#define IDC_OFFSET 1005
#define IDC_OFFSET_GROUP 1006
#define IDC_OUTPUT_LABEL 1007
#define IDC_COMPRESS 1010
