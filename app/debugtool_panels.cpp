// Panels whose device behaviour is not wired yet: their controls exist and
// their slots are connected, but they send nothing.
#include "debugtool.h"


void DebugTool::on_pushButton_record_start_clicked() {}
void DebugTool::on_pushButton_local_path_browser_clicked() {}

void DebugTool::on_pushButton_server_record_start_clicked() {}
void DebugTool::on_pushButton_record_server_path_clicked() {}
void DebugTool::on_record_client_recv_status(int) {}
void DebugTool::on_record_client_recv_readyRead() {}
void DebugTool::on_record_client_recv_logger(QString, QString) {}
void DebugTool::on_record_client_recv_audio_param(quint32, quint32, quint32) {}

void DebugTool::on_comboBox_left_channel_currentIndexChanged(int) {}
void DebugTool::on_comboBox_right_channel_currentIndexChanged(int) {}
void DebugTool::on_buttonGroup_audio_select_buttonClicked(int) {}

