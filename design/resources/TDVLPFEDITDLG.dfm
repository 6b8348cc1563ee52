object DvLpfEditDlg: TDvLpfEditDlg
  Left = 287
  Top = 255
  BorderStyle = bsDialog
  Caption = 'Редактор компонента'
  ClientHeight = 237
  ClientWidth = 441
  Color = clBtnFace
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  OnActivate = FormActivate
  object GroupBox1: TGroupBox
    Left = 8
    Top = 8
    Width = 425
    Height = 193
    Caption = 'Параметры фильтра'
    TabOrder = 6
    object Label1: TLabel
      Left = 8
      Top = 64
      Width = 106
      Height = 13
      Caption = 'Полоса пропускания'
    end
    object Label2: TLabel
      Left = 8
      Top = 96
      Width = 270
      Height = 13
      Caption = 'Масштаб разрешения  спектральных составляющих '
    end
    object Label3: TLabel
      Left = 8
      Top = 128
      Width = 135
      Height = 13
      Caption = 'Степень вычитания шумов'
    end
    object Label4: TLabel
      Left = 168
      Top = 160
      Width = 158
      Height = 13
      Caption = 'Степень подавления выбросов'
    end
    object BandWidth: TEdit
      Left = 120
      Top = 64
      Width = 33
      Height = 21
      TabOrder = 0
      Text = 'BandWith'
    end
    object FrequencyResolution: TComboBox
      Left = 288
      Top = 96
      Width = 57
      Height = 19
      Style = csOwnerDrawFixed
      ItemHeight = 13
      TabOrder = 1
    end
    object SubstractionNoiseDegree: TComboBox
      Left = 152
      Top = 128
      Width = 121
      Height = 19
      Style = csOwnerDrawFixed
      ItemHeight = 13
      TabOrder = 2
    end
    object CheckOvershoot: TCheckBox
      Left = 8
      Top = 160
      Width = 129
      Height = 17
      Alignment = taLeftJustify
      Caption = 'Устранять выбросы'
      TabOrder = 3
      OnClick = CheckOvershootClick
    end
    object SuppressionDegree: TComboBox
      Left = 336
      Top = 160
      Width = 81
      Height = 19
      Style = csOwnerDrawFixed
      ItemHeight = 13
      TabOrder = 4
    end
  end
  object Apply: TButton
    Left = 32
    Top = 208
    Width = 89
    Height = 25
    Caption = 'Применить'
    TabOrder = 0
    OnClick = ApplyClick
  end
  object Cancel: TButton
    Left = 168
    Top = 208
    Width = 97
    Height = 25
    Caption = 'Отмена'
    TabOrder = 1
    OnClick = CancelClick
  end
  object RadioGroup2: TRadioGroup
    Left = 16
    Top = 24
    Width = 409
    Height = 41
    Caption = 'Режим работы'
    TabOrder = 2
  end
  object NoneFiltering: TRadioButton
    Left = 24
    Top = 40
    Width = 105
    Height = 17
    Caption = 'Нет фильтрации'
    TabOrder = 3
    OnClick = NoneFilteringClick
  end
  object LowPassFiltering: TRadioButton
    Left = 136
    Top = 40
    Width = 137
    Height = 17
    Caption = 'Фильтр нижних частот'
    TabOrder = 4
    OnClick = LowPassFilteringClick
  end
  object SubstractNoise: TRadioButton
    Left = 280
    Top = 40
    Width = 129
    Height = 17
    Caption = 'Вычитание шума'
    TabOrder = 5
    OnClick = SubstractNoiseClick
  end
  object Help: TButton
    Left = 312
    Top = 208
    Width = 97
    Height = 25
    Caption = 'Справка'
    TabOrder = 7
    OnClick = HelpClick
  end
end
