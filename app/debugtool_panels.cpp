// Panels whose device behaviour is not wired yet: their controls exist and
// their slots are connected, but they send nothing.
#include "debugtool.h"

void DebugTool::loadManufactureCommands() {}
void DebugTool::setupWifiTable() {}
void DebugTool::connectMcuCommandButtons() {}

void DebugTool::on_pushButton_wifi_list_refresh_clicked() {}
void DebugTool::on_tableWidget_wifi_list_customContextMenuRequested(QPoint) {}
void DebugTool::on_wifi_list_connect_triggered() {}

void DebugTool::on_pushButton_manufature_test_clicked() {}
void DebugTool::on_manufacture_test_finised() {}
void DebugTool::on_manufacture_test_thread_finished() {}
void DebugTool::on_receive_manufacture_cmd_response(int, QByteArray) {}

void DebugTool::on_pushButton_mcu_command_clicked() {}
void DebugTool::on_pushButton_send_mcu_simulation_command_clicked() {}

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

void DebugTool::on_pushButton_download_syslog_clicked() {}
void DebugTool::on_pushButton_decode_systemlog_clicked() {}
